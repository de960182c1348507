# Shared helpers for the end-to-end tests of ぽてりん.
#
# A test script sources this file and calls e2e_init with the game's executable
# and the source tree:
#
#   source "$(dirname "$0")/lib.sh"
#   e2e_init "$@"            # $1 = poterin executable, $2 = source dir
#   e2e_copy_besttime
#   e2e_start_game
#   e2e_wait_main_window
#   ...
#   e2e_expect_exit 0
#   e2e_pass
#
# e2e_init starts a private Xvfb (its display number comes back through
# -displayfd, so tests can run in parallel), makes a fresh working directory for
# the game and installs a trap that ends the game and the X server whatever
# happens. Screenshots, the game's output and the X server's log are kept under
# ${E2E_ARTIFACTS:-<build>/e2e-artifacts}/<test name>/.
#
# The desktop tier runs some of these scripts in a player's desktop session:
# with E2E_LIB naming tests/desktop/lib.sh, a script sources that library in
# place of this one. It redefines e2e_session (what runs on the display beside
# the game), E2E_GAME_EXEC (how the game is started), e2e_answer_name_dialog
# and e2e_back_from_dialog.
#
# Every wait is bounded. A failed check prints what it saw, takes a screenshot
# and exits non-zero.

set -Eeuo pipefail

# Client area of the main window.
readonly E2E_CLIENT_W=842
readonly E2E_CLIENT_H=615
# Main window title: full-width angle brackets, U+3000 between Ver and 1.00.
readonly E2E_MAIN_TITLE='ぽてりん＜Ver　1.00＞'
# Title of the box reporting a missing or unreadable best-time file: the
# program file's name.
readonly E2E_ERROR_BOX_TITLE='poterin'

E2E_GAME_PID=''
E2E_XVFB_PID=''
# Processes the session started beside the game (window manager, sound
# server...), ended in reverse order after the game and before the X server.
E2E_SERVICE_PIDS=()
E2E_TMP=''
E2E_GAME_RC=''
E2E_SHOT_SEQ=0

# Messages say how long the test has run, which tells where a busy machine
# held it up.
E2E__T0=${EPOCHREALTIME/[.,]/}
e2e_log() {
    local ms=$(((${EPOCHREALTIME/[.,]/} - E2E__T0) / 1000))
    printf '[%s %d.%d s] %s\n' "${E2E_NAME:-e2e}" $((ms / 1000)) $((ms % 1000 / 100)) "$*" >&2
}

# Prints the message, keeps a screenshot of the moment and fails the test. In
# a table of rows run in one session, the message names the row (E2E_ROW).
e2e_fail() {
    trap - ERR
    if [[ -n "${E2E_FAILING:-}" ]]; then
        printf '[%s] FAIL: %s%s\n' "${E2E_NAME:-e2e}" "${E2E_ROW:+row $E2E_ROW: }" "$*" >&2
        exit 1
    fi
    E2E_FAILING=1
    printf '[%s] FAIL: %s%s\n' "${E2E_NAME:-e2e}" "${E2E_ROW:+row $E2E_ROW: }" "$*" >&2
    if [[ -n "${DISPLAY:-}" && -n "$E2E_XVFB_PID" ]] && kill -0 "$E2E_XVFB_PID" 2>/dev/null; then
        e2e_shot failure >/dev/null 2>&1 || true
        e2e_log "screen at failure: ${E2E_SHOT:-}"
    fi
    exit 1
}

e2e__on_err() {
    local i where=''
    for ((i = 1; i < ${#FUNCNAME[@]}; i++)); do
        where+=" <- ${FUNCNAME[$i]}@$(basename "${BASH_SOURCE[$i]}"):${BASH_LINENO[$((i - 1))]}"
    done
    e2e_fail "command failed: $2 (line $1$where)"
}

# e2e_stop PID: ends a process the test started, and the other processes of
# its group when it leads one of its own: TERM, then KILL after 2 s.
e2e_stop() {
    local pid=$1 target=$1
    [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null || return 0
    [[ "$(ps -o pgid= -p "$pid" 2>/dev/null | tr -d ' ')" == "$pid" ]] && target=-$pid
    kill -TERM -- "$target" 2>/dev/null || true
    for _ in $(seq 20); do e2e__alive "$pid" || break; sleep 0.1; done
    kill -KILL -- "$target" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    return 0
}

# e2e__alive PID: the process runs (it has not exited, reaped or not).
e2e__alive() {
    local stat=''
    kill -0 "$1" 2>/dev/null || return 1
    read -r stat <"/proc/$1/stat" 2>/dev/null || return 1
    # The state follows the command name, which is in parentheses.
    stat=${stat##*) }
    [[ ${stat%% *} != Z ]]
}

e2e__cleanup() {
    local rc=$?
    trap - ERR
    set +e
    if [[ -n "$E2E_GAME_PID" ]] && kill -0 "$E2E_GAME_PID" 2>/dev/null; then
        e2e_log "game (pid $E2E_GAME_PID) still running at the end: killing it"
        e2e_stop "$E2E_GAME_PID"
    fi
    local i
    for ((i = ${#E2E_SERVICE_PIDS[@]} - 1; i >= 0; i--)); do e2e_stop "${E2E_SERVICE_PIDS[i]}"; done
    e2e_stop "$E2E_XVFB_PID"
    if [[ -n "$E2E_TMP" && -d "$E2E_TMP" ]]; then
        if [[ -d "${E2E_WORK:-}" && -d "${E2E_ART:-}" ]]; then
            (cd "$E2E_WORK" && ls -la) >"$E2E_ART/workdir-at-end.txt" 2>&1
        fi
        rm -rf "$E2E_TMP"
    fi
    if [[ $rc -ne 0 && -n "${E2E_ART:-}" ]]; then
        e2e_log "artifacts kept in $E2E_ART"
    fi
    exit "$rc"
}

e2e__need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || e2e_fail "required tool '$tool' is not installed"
    done
}

# e2e_init POTERIN SOURCE_DIR
e2e_init() {
    [[ $# -ge 2 ]] || { echo "usage: $0 <poterin executable> <source dir> [...]" >&2; exit 2; }
    E2E_POTERIN=$(realpath "$1")
    E2E_SRC=$(realpath "$2")
    shift 2
    E2E_ARGS=("$@")
    # One artifact folder per case: the script's name and its case arguments.
    E2E_NAME=$(basename "${0%.sh}")
    local arg
    for arg in "$@"; do E2E_NAME+=_${arg//[^A-Za-z0-9_.-]/_}; done
    [[ -z "${E2E_LANG:-}" ]] || E2E_NAME+=_${E2E_LANG%%.*}
    [[ -x "$E2E_POTERIN" ]] || { echo "$E2E_NAME: game executable not found: $E2E_POTERIN" >&2; exit 1; }
    [[ -d "$E2E_SRC" ]] || { echo "$E2E_NAME: source dir not found: $E2E_SRC" >&2; exit 1; }

    local art_root=${E2E_ARTIFACTS:-$(dirname "$E2E_POTERIN")/e2e-artifacts}
    E2E_ART=$art_root/$E2E_NAME
    rm -rf "$E2E_ART"
    mkdir -p "$E2E_ART"
    E2E_ART=$(realpath "$E2E_ART")

    E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/poterin-e2e.XXXXXX")
    E2E_WORK=$E2E_TMP/work
    mkdir -p "$E2E_WORK"
    trap e2e__cleanup EXIT
    trap 'e2e__on_err "$LINENO" "$BASH_COMMAND"' ERR
    trap 'exit 130' INT
    trap 'exit 143' TERM

    e2e__need Xvfb xdotool xprop xwininfo import convert timeout realpath
    # The X tools the helpers use, unless named: built side by side, in
    # tests/e2e of the game's build folder.
    : "${E2E_XPING:=$(dirname "$E2E_POTERIN")/tests/e2e/xping}"
    : "${E2E_XSTATS:=$(dirname "$E2E_XPING")/xstats}"
    : "${E2E_LOOKDIFF:=$(dirname "$E2E_XPING")/lookdiff}"

    export XDG_RUNTIME_DIR=$E2E_TMP/xdg-runtime
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 0700 "$XDG_RUNTIME_DIR"
    unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR QT_QPA_PLATFORM
    unset QT_STYLE_OVERRIDE QT_FONT_DPI QT_ENABLE_HIGHDPI_SCALING
    export SDL_AUDIODRIVER=dummy
    unset DISPLAY WAYLAND_DISPLAY
    e2e__set_locale
    e2e__start_xvfb
    e2e_session
}

# e2e__set_locale: the game runs under the locale E2E_LANG names (such as
# ja_JP.UTF-8, a Japanese player's), or with no LANG at all when it says
# "unset"; without E2E_LANG, under the test's own.
e2e__set_locale() {
    [[ -n "${E2E_LANG:-}" ]] || return 0
    unset LC_ALL LC_CTYPE LC_MESSAGES LANGUAGE
    if [[ $E2E_LANG == unset ]]; then
        unset LANG
    else
        locale -a 2>/dev/null | grep -qix "${E2E_LANG/UTF-8/utf8}" ||
            e2e_fail "the locale $E2E_LANG is not generated here (the test command generates it)"
        export LANG=$E2E_LANG
    fi
    e2e_log "LANG=${LANG-<unset>}"
}

# e2e_game_locale LOCALE: the locale the game is started under from now on
# (a name, or "unset" for none), for rows of a table that share one session.
e2e_game_locale() {
    unset LC_ALL LC_CTYPE LC_MESSAGES LANGUAGE
    if [[ $1 == unset ]]; then unset LANG; else export LANG=$1; fi
}

# e2e_session: starts what runs on the display beside the game. Nothing here:
# the game alone on a bare X server.
e2e_session() { :; }

e2e__start_xvfb() {
    local dfile=$E2E_TMP/xvfb.display
    : >"$dfile"
    Xvfb -displayfd 3 -screen 0 "${E2E_SCREEN:-1280x1024}x24" -dpi 96 -noreset -nolisten tcp \
        3>"$dfile" >"$E2E_ART/xvfb.log" 2>&1 </dev/null &
    E2E_XVFB_PID=$!
    local i
    for ((i = 0; i < 200; i++)); do
        if grep -q '^[0-9][0-9]*$' "$dfile" 2>/dev/null; then break; fi
        kill -0 "$E2E_XVFB_PID" 2>/dev/null || e2e_fail "Xvfb exited at start (see $E2E_ART/xvfb.log)"
        sleep 0.05
    done
    grep -q '^[0-9][0-9]*$' "$dfile" || e2e_fail "Xvfb gave no display number within 10 s"
    export DISPLAY=":$(head -n1 "$dfile")"
    e2e_log "Xvfb pid $E2E_XVFB_PID on display $DISPLAY"
}

# xdotool with a bounded run time and a UTF-8 locale for matching titles.
# Only its --sync waits: without it, it is not run under timeout, one process
# less on a busy machine.
e2e_xdo() {
    if [[ " $* " == *" --sync "* ]]; then
        LC_ALL=C.UTF-8 timeout "${E2E_XDO_TIMEOUT:-10}" xdotool "$@"
    else
        LC_ALL=C.UTF-8 xdotool "$@"
    fi
}

# --- files in the working directory --------------------------------------

# e2e_copy FILE_IN_SOURCE_TREE [NAME_IN_WORKDIR]
e2e_copy() {
    local src=$E2E_SRC/$1 name=${2:-$(basename "$1")}
    [[ -f "$src" ]] || e2e_fail "file missing in the source tree: $1"
    cp "$src" "$E2E_WORK/$name"
}

# The starter best-time table.
e2e_copy_besttime() { e2e_copy assets/besttime.txt besttime.txt; }

# The pictures and the sound the game loads from its working directory.
e2e_copy_runtime() {
    local f
    for f in kago.bmp kagored.bmp Tyarin.wav; do e2e_copy "assets/runtime/$f"; done
}

# Everything a normal start needs.
e2e_copy_all() { e2e_copy_runtime; e2e_copy_besttime; }

# Prints what a file in the working directory is: "<type> <size> <mtime> <sha256>"
# for a regular file, "<type> <mtime>" for anything else, or "absent".
e2e_file_state() {
    local f=$E2E_WORK/$1
    if [[ -e "$f" || -L "$f" ]]; then
        if [[ -f "$f" && ! -L "$f" ]]; then
            printf '%s %s\n' "$(stat -c '%F %s %y' "$f")" "$(sha256sum <"$f" | cut -d' ' -f1)"
        else
            stat -c '%F %y' "$f"
        fi
    else
        echo absent
    fi
}

# Prints e2e_file_state for every entry of the working directory, one
# "name: state" line each.
e2e_work_state() {
    local f
    while IFS= read -r -d '' f; do
        printf '%s: %s\n' "${f#./}" "$(e2e_file_state "${f#./}")"
    done < <(cd "$E2E_WORK" && find . -mindepth 1 -maxdepth 1 -print0 | sort -z)
}

# --- the game process -----------------------------------------------------

# The command that replaces the shell with the game, run in the working
# directory with the executable and its arguments after it; the game keeps the
# shell's process id.
E2E_GAME_EXEC=(exec)

# e2e_start_game [ARG...]: starts the game in the working directory, with the
# command-line arguments given.
e2e_start_game() {
    [[ -z "$E2E_GAME_PID" ]] || e2e_fail "the game was already started"
    (cd "$E2E_WORK" && "${E2E_GAME_EXEC[@]}" "$E2E_POTERIN" "$@") \
        >"$E2E_ART/game.stdout" 2>"$E2E_ART/game.stderr" </dev/null &
    E2E_GAME_PID=$!
    e2e_log "game started, pid $E2E_GAME_PID, in $E2E_WORK"
}

e2e_game_running() {
    [[ -n "$E2E_GAME_PID" ]] && e2e__alive "$E2E_GAME_PID"
}

# e2e_wait_exit [TIMEOUT_S]: waits for the game to end; sets E2E_GAME_RC.
e2e_wait_exit() {
    local timeout=${1:-30} deadline
    deadline=$((EPOCHSECONDS + timeout))
    while e2e_game_running; do
        if ((EPOCHSECONDS > deadline)); then
            e2e_fail "the game did not exit within ${timeout} s"
        fi
        sleep 0.05
    done
    E2E_GAME_RC=0
    wait "$E2E_GAME_PID" || E2E_GAME_RC=$?
    E2E_GAME_PID=''
    e2e_log "game exited with code $E2E_GAME_RC"
}

# e2e_expect_exit CODE [TIMEOUT_S]
e2e_expect_exit() {
    local want=$1
    e2e_wait_exit "${2:-30}"
    if [[ "$E2E_GAME_RC" != "$want" ]]; then
        e2e_log "game stderr:"; sed 's/^/    /' "$E2E_ART/game.stderr" >&2 || true
        e2e_fail "exit code $E2E_GAME_RC, expected $want"
    fi
}

# e2e_expect_running: the game must still be alive now.
e2e_expect_running() {
    e2e_game_running || { e2e_wait_exit 1; e2e_fail "the game ended early with code $E2E_GAME_RC: $*"; }
}

# --- windows ---------------------------------------------------------------

# e2e_find_windows REGEX: ids of the game's mapped windows whose name matches
# (extended regex). Prints nothing when there is none.
e2e_find_windows() {
    e2e__named "$1" $(e2e_xdo search --all --onlyvisible --pid "$E2E_GAME_PID" --name '' 2>/dev/null || true)
}

# e2e_visible_windows REGEX: the same for any client of the display.
e2e_visible_windows() {
    e2e__named "$1" $(e2e_xdo search --onlyvisible --name '' 2>/dev/null || true)
}

# e2e__named REGEX WID...: those of the windows whose name matches. The name is
# the one window managers and task bars show (_NET_WM_NAME, UTF-8), which
# xdotool does not match by: it prefers the old WM_NAME, and that is garbled
# when the game runs with no LANG (Qt writes it in the locale's encoding). The
# game's windows keep their names: run in the test's own shell (not in a
# $(...)), e2e__match reads each once.
e2e__named() {
    e2e__match "$@"
    ((${#E2E__MATCHED[@]} == 0)) || printf '%s\n' "${E2E__MATCHED[@]}"
}

# e2e__match REGEX WID...: sets the array E2E__MATCHED to those of the windows
# whose name matches.
declare -A E2E__NAMES=()
E2E__MATCHED=()
e2e__match() {
    local regex=$1 id name
    shift
    E2E__MATCHED=()
    for id in "$@"; do
        # Any name matches the empty pattern: no need to read it.
        if [[ -n $regex ]]; then
            name=${E2E__NAMES[$id]:-}
            [[ -n $name ]] || name=$(e2e_window_name "$id")
            [[ -z $name ]] || E2E__NAMES[$id]=$name
        fi
        if [[ -z $regex || $name =~ $regex ]]; then E2E__MATCHED+=("$id"); fi
    done
}

# e2e_wait_window REGEX [TIMEOUT_S]: waits for a mapped window of the game whose
# name matches and sets E2E_WID to its id.
e2e_wait_window() {
    local regex=$1 timeout=${2:-30} deadline ids
    deadline=$((EPOCHSECONDS + timeout))
    while :; do
        ids=$(e2e_xdo search --all --onlyvisible --pid "$E2E_GAME_PID" --name '' 2>/dev/null || true)
        # shellcheck disable=SC2086 # the ids, one a word
        e2e__match "$regex" $ids
        if ((${#E2E__MATCHED[@]})); then
            E2E_WID=${E2E__MATCHED[0]}
            return 0
        fi
        if ! e2e_game_running; then
            e2e_wait_exit 1
            e2e_fail "the game exited (code $E2E_GAME_RC) before a window named /$regex/ appeared"
        fi
        if ((EPOCHSECONDS > deadline)); then
            e2e_log "mapped windows now: $(e2e_describe_windows)"
            e2e_fail "no window named /$regex/ appeared within ${timeout} s"
        fi
        sleep 0.1
    done
}

# Every mapped window of the display on one line: id, name, position, size.
e2e_describe_windows() {
    local id
    for id in $(e2e_xdo search --onlyvisible --name '' 2>/dev/null); do
        printf '[%s "%s" %s] ' "$id" "$(e2e_window_name "$id" 2>/dev/null)" \
            "$(e2e_xdo getwindowgeometry "$id" 2>/dev/null | awk '/Position|Geometry/{printf "%s ", $2}')"
    done
}

# e2e_window_name WID
# Prints nothing for a window without a name, or one that is gone.
e2e_window_name() {
    local out
    out=$(LC_ALL=C.UTF-8 xprop -id "$1" -notype _NET_WM_NAME 2>/dev/null || true)
    [[ $out =~ ^_NET_WM_NAME\ =\ \"(.*)\"$ ]] && printf '%s\n' "${BASH_REMATCH[1]}"
    return 0
}

# e2e_geometry WID: sets WIN_X WIN_Y WIN_W WIN_H: the window's own origin on
# the screen and its size, without any frame a window manager put around it
# (xdotool's geometry would speak of the frame).
e2e_geometry() {
    local out
    out=$(xwininfo -id "$1" 2>/dev/null) || e2e_fail "cannot read the geometry of window $1"
    local n='[[:space:]]*(-?[0-9]+)'
    [[ $out =~ Absolute\ upper-left\ X:$n.*Absolute\ upper-left\ Y:$n.*Width:$n.*Height:$n ]] ||
        e2e_fail "cannot read the geometry of window $1 from xwininfo"
    WIN_X=${BASH_REMATCH[1]} WIN_Y=${BASH_REMATCH[2]} WIN_W=${BASH_REMATCH[3]} WIN_H=${BASH_REMATCH[4]}
}

# e2e_wait_main_window [TIMEOUT_S]: waits for the main window and sets MAIN_WID,
# MAIN_X, MAIN_Y (screen origin of the window), MAIN_W, MAIN_H and MENU_H (the
# menu bar's height: the window's height less the client area's).
e2e_wait_main_window() {
    e2e_wait_window "^${E2E_MAIN_TITLE//./\\.}\$" "${1:-30}"
    MAIN_WID=$E2E_WID
    local name
    name=$(e2e_window_name "$MAIN_WID")
    [[ "$name" == "$E2E_MAIN_TITLE" ]] || e2e_fail "main window title is '$name', expected '$E2E_MAIN_TITLE'"
    e2e_settle
    e2e_geometry "$MAIN_WID"
    MAIN_X=$WIN_X MAIN_Y=$WIN_Y MAIN_W=$WIN_W MAIN_H=$WIN_H
    MENU_H=$((MAIN_H - E2E_CLIENT_H))
    e2e_log "main window $MAIN_WID at ${MAIN_X},${MAIN_Y} size ${MAIN_W}x${MAIN_H}, menu bar ${MENU_H} px"
}

# e2e_expect_fixed_frame WID WHAT: the window asks the window manager for a
# fixed dialog frame: _MOTIF_WM_HINTS with functions move and close only (no
# resize) and decorations border, title and menu (no resize handles).
e2e_expect_fixed_frame() {
    local hints
    hints=$(xprop -id "$1" _MOTIF_WM_HINTS 2>&1) || e2e_fail "cannot read the Motif hints of $2"
    [[ "$hints" == *'= 0x3, 0x24, 0x1a, 0x0, 0x0' ]] ||
        e2e_fail "$2 does not ask for a fixed dialog frame: $hints"
}

# e2e_settle [WID] [TIMEOUT_S]: waits until the game has handled what it was
# given and drawn it (it answers pings, see xping), and then the picture of
# its window WID (the main window unless given) is the same in two looks in a
# row. For a window that does not change by itself: not the main window in
# play, nor a text field with its blinking cursor.
e2e_settle() {
    local wid=${1:-${MAIN_WID:-}} timeout=${2:-30} deadline previous='' now
    [[ -n $wid ]] || e2e_fail "e2e_settle: no window to wait for"
    # The game answers at any of its windows; at the main window once it is there.
    e2e_sync_window "${MAIN_WID:-$wid}" "while waiting for its window $wid to settle"
    deadline=$((EPOCHSECONDS + timeout))
    while :; do
        now=$(e2e__picture_sum "$wid")
        [[ -n $previous && $now == "$previous" ]] && return 0
        ((EPOCHSECONDS <= deadline)) || e2e_fail "window $wid still changed after ${timeout} s"
        previous=$now
    done
}

# e2e__picture_sum WID: a checksum of the window's picture now.
e2e__picture_sum() {
    local file=$E2E_TMP/settle.ppm
    e2e__xstats "$1" --save "$file" >/dev/null || e2e_fail "cannot look at window $1"
    cksum <"$file"
}

# e2e_client_to_screen CX CY: prints the screen point of a client-area point.
e2e_client_to_screen() {
    echo "$((MAIN_X + $1)) $((MAIN_Y + MENU_H + $2))"
}

# e2e_wait_popup [TIMEOUT_S]: waits for a mapped window of the game other than
# the main window (a pulled-down menu) and sets POPUP_WID, POPUP_X, POPUP_Y,
# POPUP_W, POPUP_H.
e2e_wait_popup() {
    local timeout=${1:-20} deadline id
    deadline=$((EPOCHSECONDS + timeout))
    while :; do
        for id in $(e2e_find_windows ''); do
            if [[ "$id" != "$MAIN_WID" ]]; then
                POPUP_WID=$id
                e2e_geometry "$id"
                POPUP_X=$WIN_X POPUP_Y=$WIN_Y POPUP_W=$WIN_W POPUP_H=$WIN_H
                e2e_log "popup $POPUP_WID at ${POPUP_X},${POPUP_Y} size ${POPUP_W}x${POPUP_H}"
                return 0
            fi
        done
        if ((EPOCHSECONDS > deadline)); then
            e2e_log "mapped windows now: $(e2e_describe_windows)"
            e2e_fail "no menu popped up within ${timeout} s"
        fi
        sleep 0.1
    done
}

# e2e_wait_gone WID [TIMEOUT_S]: waits until the window is no longer mapped.
e2e_wait_gone() {
    local wid=$1 timeout=${2:-20} deadline
    deadline=$((EPOCHSECONDS + timeout))
    while [[ $'\n'$(e2e_find_windows '')$'\n' == *$'\n'$wid$'\n'* ]]; do
        if ((EPOCHSECONDS > deadline)); then
            e2e_fail "window $wid ($(e2e_window_name "$wid" 2>/dev/null || true)) still shown after ${timeout} s"
        fi
        sleep 0.1
    done
}

# e2e_open_first_menu: clicks the first title of the menu bar, which starts at
# the window's left edge, and waits for its menu (sets POPUP_*).
e2e_open_first_menu() {
    e2e_click_screen "$((MAIN_X + 12))" "$((MAIN_Y + MENU_H / 2))"
    e2e_wait_popup
    e2e_settle "$POPUP_WID"
}

# e2e_open_about_box: opens the About box from the menu, sets ABOUT_WID and
# keeps a screenshot. The first menu is opened with the mouse, Right steps to
# the second one (its title's place depends on the font) and its only item is
# picked with the mouse.
e2e_open_about_box() {
    local first_popup first_popup_x deadline
    e2e_open_first_menu
    first_popup=$POPUP_WID first_popup_x=$POPUP_X
    e2e_key "$MAIN_WID" Right
    deadline=$((EPOCHSECONDS + 20))
    while :; do
        e2e_wait_popup
        [[ $POPUP_WID != "$first_popup" && $POPUP_X -gt $first_popup_x ]] && break
        ((EPOCHSECONDS <= deadline)) || e2e_fail "Right did not move from the menu ぽてりん to the menu バージョン情報"
        sleep 0.1
    done
    e2e_settle "$POPUP_WID"
    e2e_shot version-menu
    e2e_click_menu_item 0 1
    e2e_wait_window '^バージョン情報$'
    ABOUT_WID=$E2E_WID
    e2e_settle "$ABOUT_WID"
    e2e_shot about-box
}

# e2e_expect_modal WID: while the modal window is up, a click on おしまい
# does nothing: once the game has handled the click, it goes on and the window
# stays. Returns 1 without a click when the window covers おしまい.
e2e_expect_modal() {
    local qx qy
    e2e_geometry "$1"
    read -r qx qy <<<"$(e2e_client_to_screen $((752 + 37)) $((72 + 12)))"
    ((qx < WIN_X || qx >= WIN_X + WIN_W || qy < WIN_Y || qy >= WIN_Y + WIN_H)) || return 1
    e2e_click_screen "$qx" "$qy"
    e2e_sync_game "a click on おしまい went through while the modal window $1 was up"
    e2e_expect_running "a click on おしまい went through while the modal window $1 was up"
    e2e_find_windows '' | grep -qx "$1" || e2e_fail "the modal window $1 closed on a click in the main window"
}

# e2e_click_menu_item INDEX COUNT: clicks item INDEX (from 0) of the open popup
# menu holding COUNT items of equal height and no separators.
e2e_click_menu_item() {
    local x y
    x=$((POPUP_X + POPUP_W / 2))
    y=$((POPUP_Y + (2 * $1 + 1) * POPUP_H / (2 * $2)))
    e2e_click_screen "$x" "$y"
}

# --- input -----------------------------------------------------------------

# e2e_click_screen X Y [BUTTON]
e2e_click_screen() {
    local at
    # Where the pointer went is read before the click, in the same go.
    at=$(e2e_xdo mousemove "$1" "$2" getmouselocation --shell sleep 0.1 click "${3:-1}")
    [[ $at == "X=$1"$'\n'"Y=$2"$'\n'* ]] || e2e_fail "the pointer was not at $1,$2 for a click (it was at ${at//$'\n'/ })"
}

# e2e_move_pointer X Y: moves the pointer and waits until it is there.
# (xdotool's own --sync waits forever when the pointer is already in place.)
e2e_move_pointer() {
    local at
    at=$(e2e_xdo mousemove "$1" "$2" getmouselocation --shell)
    e2e__expect_pointer "$1" "$2" "$at"
    sleep 0.1
}

# e2e_click_client CX CY [BUTTON]: a click at a point of the main window's
# client area.
e2e_click_client() {
    local p
    read -r -a p <<<"$(e2e_client_to_screen "$1" "$2")"
    e2e_click_screen "${p[0]}" "${p[1]}" "${3:-1}"
}

# e2e_click_control X Y W H: a click in the middle of a control given by its
# client-area rectangle.
e2e_click_control() {
    e2e_click_client "$(($1 + $3 / 2))" "$(($2 + $4 / 2))"
}

# e2e_key WID KEY...: gives the X input focus to the window, then types keys.
e2e_key() {
    local wid=$1
    shift
    e2e_xdo windowfocus --sync "$wid" >/dev/null 2>&1 || e2e_xdo windowfocus "$wid" >/dev/null 2>&1 || true
    e2e_wait_input_focus "$wid" "window $wid, given the focus for keys,"
    e2e_xdo key --delay 50 "$@"
}

# e2e_answer_name_dialog WID NAME: types NAME into the name dialog as a player
# does and closes it with Return. With no window manager nothing gives the
# dialog the X input focus: the test gives it.
e2e_answer_name_dialog() {
    e2e_xdo windowfocus --sync "$1" >/dev/null 2>&1 || true
    e2e_paste_text "$2"
    e2e_key "$1" Return
    e2e_wait_gone "$1"
}

# e2e_paste_text TEXT: puts the text on the X clipboard and pastes it with
# Ctrl+V into the window that has the keyboard, as a player pastes a name.
# (xdotool type maps each character outside the keyboard map to a spare key
# as it goes, and the game may read a key before the new map: a character is
# then lost now and then, the more the busier the machine.) The paste is read
# before any key sent after it.
e2e_paste_text() {
    e2e__need xclip
    printf '%s' "$1" | xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
    E2E_SERVICE_PIDS+=("$!")
    local deadline
    deadline=$((EPOCHSECONDS + 10))
    until [[ "$(LC_ALL=C.UTF-8 timeout 5 xclip -o -selection clipboard 2>/dev/null)" == "$1" ]]; do
        ((EPOCHSECONDS <= deadline)) || e2e_fail "the X clipboard did not take the text within 10 s"
        sleep 0.05
    done
    e2e_xdo key ctrl+v
}

# --- pictures ----------------------------------------------------------------

# e2e_shot NAME: a screenshot of the whole screen kept as an artifact; sets
# E2E_SHOT to its path.
e2e_shot() {
    E2E_SHOT_SEQ=$((E2E_SHOT_SEQ + 1))
    E2E_SHOT=$(printf '%s/%02d-%s.png' "$E2E_ART" "$E2E_SHOT_SEQ" "$1")
    timeout 20 import -window root "$E2E_SHOT" || e2e_fail "screenshot '$1' failed"
}

# e2e_expect_look WID NAME [TIMEOUT_S]: waits until the window is drawn as the
# kept picture tests/looks/NAME.png, the window as designed, judged by the
# widget tier's rule (the lookdiff tool: pixel for pixel but for the
# rasteriser's antialiasing of edges); fails with the last drawing and where it
# differs kept as artifacts. Waiting lets the window finish painting, and a
# text cursor blink into the phase the picture has.
e2e_expect_look() {
    local wid=$1 name=$2 timeout=${3:-30} deadline differ='' rc kept=$E2E_SRC/tests/looks/$2.png
    local drawn=$E2E_ART/look-${E2E_ROW:+$E2E_ROW-}$name.png
    local marked=${drawn%.png}-differs.png
    [[ -f $kept ]] || e2e_fail "no kept picture $kept"
    [[ -x "${E2E_LOOKDIFF:-}" ]] || e2e_fail "E2E_LOOKDIFF does not name the lookdiff tool: '${E2E_LOOKDIFF:-}'"
    deadline=$((EPOCHSECONDS + timeout))
    while :; do
        e2e_expect_running "while looking at $name"
        if timeout 20 import -window "$wid" "$drawn" 2>/dev/null; then
            rc=0
            differ=$("$E2E_LOOKDIFF" "$drawn" "$kept" "$marked" 2>&1) || rc=$?
            case $rc in
            0)
                rm -f "$marked"
                e2e_log "$name is drawn as designed: $differ"
                return 0
                ;;
            1) ;;
            *) e2e_fail "cannot judge how $name is drawn: $differ" ;;
            esac
        fi
        if ((EPOCHSECONDS > deadline)); then
            e2e_fail "$name is not drawn as designed: ${differ:-no picture} (see $drawn and $(basename "$marked"))"
        fi
        sleep 0.2
    done
}

# e2e_pixel PNG X Y: the colour of a screen pixel as RRGGBB (upper case hex).
e2e_pixel() {
    local out
    out=$(convert "$1" -crop "1x1+$2+$3" +repage -depth 8 txt:- | grep -o '#[0-9A-Fa-f]\{6\}' | head -n1)
    [[ -n "$out" ]] || e2e_fail "cannot read pixel $2,$3 of $1"
    echo "${out#\#}" | tr 'a-f' 'A-F'
}

# e2e_client_pixel PNG CX CY: the colour of a client-area pixel of the main window.
e2e_client_pixel() {
    local p
    read -r -a p <<<"$(e2e_client_to_screen "$2" "$3")"
    e2e_pixel "$1" "${p[0]}" "${p[1]}"
}

# e2e_pixels PNG X Y W H: one line "x y r g b" per pixel of a screen rectangle
# (x and y relative to the rectangle).
e2e_pixels() {
    convert "$1" -crop "$4x$5+$2+$3" +repage -depth 8 txt:- |
        sed -n 's/^\([0-9]*\),\([0-9]*\): *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3 \4 \5/p'
}

# e2e_client_pixels PNG CX CY W H: the same for a client-area rectangle.
e2e_client_pixels() {
    local p
    read -r -a p <<<"$(e2e_client_to_screen "$2" "$3")"
    e2e_pixels "$1" "${p[0]}" "${p[1]}" "$4" "$5"
}

# e2e_count_pixels AWK_CONDITION < pixel lines: how many pixels meet the
# condition, written with x y r g b.
e2e_count_pixels() {
    awk -v n=0 "{ x=\$1; y=\$2; r=\$3; g=\$4; b=\$5; if ($1) n++ } END { print n }"
}

# e2e_expect_pixel WHAT PNG CX CY RRGGBB: a client-area pixel has this colour.
e2e_expect_pixel() {
    local got
    got=$(e2e_client_pixel "$2" "$3" "$4")
    [[ "$got" == "$5" ]] || e2e_fail "$1: client pixel ($3,$4) is #$got, expected #$5 (see $2)"
}

# --- end -------------------------------------------------------------------

e2e_pass() {
    e2e_log "PASS"
    exit 0
}

# --- quick grabs and colour counts ----------------------------------------------
#
# A PNG screenshot takes up to a second to write on a busy machine; checks made
# while the game runs use uncompressed grabs in the scratch folder instead, and
# keep the ones worth seeing as PNG artifacts afterwards. Rectangles are given
# in client coordinates of the main window (e2e_wait_main_window sets them up).

# e2e_grab NAME: grabs the screen into the scratch folder (not kept); sets
# E2E_GRAB to its path. A later grab of the same name replaces it.
e2e_grab() {
    E2E_GRAB=$E2E_TMP/grab-$1.ppm
    e2e__xstats root --save "$E2E_GRAB" >/dev/null || e2e_fail "screen grab '$1' failed"
}

# e2e_keep NAME: keeps the grab NAME as a numbered PNG artifact; sets E2E_SHOT.
e2e_keep() {
    local grab=$E2E_TMP/grab-$1.ppm
    [[ -f "$grab" ]] || e2e_fail "no grab named '$1' to keep"
    E2E_SHOT_SEQ=$((E2E_SHOT_SEQ + 1))
    E2E_SHOT=$(printf '%s/%02d-%s.png' "$E2E_ART" "$E2E_SHOT_SEQ" "$1")
    convert "$grab" "$E2E_SHOT" || e2e_fail "cannot keep grab '$1'"
}

# e2e__crop CX CY W H: ImageMagick arguments cutting out a client rectangle.
e2e__crop() {
    echo "-crop $3x$4+$((MAIN_X + $1))+$((MAIN_Y + MENU_H + $2)) +repage"
}

# e2e_client_colour_count PICTURE CX CY W H RRGGBB [FUZZ]: how many pixels of a
# client rectangle are within FUZZ (ImageMagick's -fuzz, 10% unless given) of
# the colour.
e2e_client_colour_count() {
    # shellcheck disable=SC2046
    convert "$1" $(e2e__crop "$2" "$3" "$4" "$5") -alpha set -fuzz "${7:-10%}" \
        +transparent "#$6" -alpha extract -format '%[fx:round(mean*w*h)]\n' info:
}

# e2e_client_colour_box PICTURE CX CY W H RRGGBB [FUZZ]: the bounding box of
# the pixels of a client rectangle within FUZZ of the colour, as "W H X Y"
# relative to the rectangle, or "0 0 0 0" when there is none.
e2e_client_colour_box() {
    local geometry
    # shellcheck disable=SC2046
    geometry=$(convert "$1" $(e2e__crop "$2" "$3" "$4" "$5") -alpha set -fuzz "${7:-10%}" \
        +transparent "#$6" -alpha extract -bordercolor black -border 1 -format '%@' info: 2>/dev/null)
    if [[ $geometry =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] && ((BASH_REMATCH[1] > 0)); then
        echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]} $((BASH_REMATCH[3] - 1)) $((BASH_REMATCH[4] - 1))"
    else
        echo "0 0 0 0"
    fi
}

# e2e_client_vivid_counts PICTURE "CX CY W H"...: for each client rectangle, on
# a line of its own, how many of its pixels are vividly coloured (HSB
# saturation above 25%). The tree, the buttons and the black and white texts are
# grey: only the apples, the basket and the coloured labels count.
e2e_client_vivid_counts() {
    local picture=$1 rect cx cy w h
    shift
    local args=()
    for rect in "$@"; do
        read -r cx cy w h <<<"$rect"
        # shellcheck disable=SC2207
        args+=('(' -clone 0 $(e2e__crop "$cx" "$cy" "$w" "$h") ')')
    done
    convert "$picture" "${args[@]}" -delete 0 -colorspace HSB -channel G -separate +channel \
        -threshold 25% -format '%[fx:round(mean*w*h)]\n' info:
}

# e2e_client_mean PICTURE CX CY W H: the mean colour of a client rectangle as
# "R G B", each 0..255.
e2e_client_mean() {
    # shellcheck disable=SC2046
    convert "$1" $(e2e__crop "$2" "$3" "$4" "$5") \
        -format '%[fx:round(255*mean.r)] %[fx:round(255*mean.g)] %[fx:round(255*mean.b)]\n' info:
}

# e2e_client_diff_count PICTURE1 PICTURE2 CX CY W H [FUZZ]: how many pixels of
# a client rectangle differ (by more than FUZZ, 5% unless given) between two
# pictures of the same screen.
e2e_client_diff_count() {
    local crop
    crop=$(e2e__crop "$3" "$4" "$5" "$6")
    # shellcheck disable=SC2086
    convert '(' "$1" $crop ')' '(' "$2" $crop ')' -metric AE -fuzz "${7:-5%}" -compare \
        -format '%[distortion]\n' info:
}

# e2e_client_file_diff_count PICTURE FILE CX CY [FUZZ]: how many pixels of the
# client rectangle at CX,CY as large as the picture file differ (by more than
# FUZZ, 5% unless given) from the file: 0 when the screen shows the file there.
e2e_client_file_diff_count() {
    local size
    size=$(identify -format '%w %h' "$2") || e2e_fail "cannot read the picture $2"
    # shellcheck disable=SC2046,SC2086
    convert '(' "$1" $(e2e__crop "$3" "$4" $size) ')' "$2" -metric AE -fuzz "${5:-5%}" -compare \
        -format '%[distortion]\n' info:
}

# e2e_client_vivid_box PICTURE CX CY W H: the bounding box of the vividly
# coloured pixels of a client rectangle, as "W H X Y" relative to the
# rectangle, or "0 0 0 0" when there is none.
e2e_client_vivid_box() {
    local geometry
    # shellcheck disable=SC2046
    geometry=$(convert "$1" $(e2e__crop "$2" "$3" "$4" "$5") -colorspace HSB -channel G -separate \
        +channel -threshold 25% -bordercolor black -border 1 -format '%@' info: 2>/dev/null)
    if [[ $geometry =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] && ((BASH_REMATCH[1] > 0)); then
        echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]} $((BASH_REMATCH[3] - 1)) $((BASH_REMATCH[4] - 1))"
    else
        echo "0 0 0 0"
    fi
}

# e2e_client_stats PICTURE MEASURE...: measures several client rectangles in
# one look and prints the results on one line, one number per MEASURE. PICTURE
# is main (the main window alone at this moment: the quickest look there is)
# or x:root (the whole screen at this moment). With E2E_STATS_SAVE set to a
# file name, the picture is also written there as a screen picture (PPM; with
# main: the main window in its place, the rest black). MEASURE is "KIND CX CY
# W H" with KIND one of (see xstats)
#   vivid               how many pixels are vividly coloured (HSB saturation
#                       above 25%)
#   red, green, blue    the mean of that channel, 0..255
#   colour:RRGGBB:FUZZ  how many pixels are within FUZZ of the colour
#   columns:RRGGBB:FUZZ how many columns hold such a pixel (the width of a text
#                       in that colour, less the gaps between its letters)
e2e_client_stats() {
    local picture=$1 measure kind cx cy w h window ox oy
    shift
    case $picture in
    main) window=$MAIN_WID ox=0 oy=$MENU_H ;;
    x:root) window=root ox=$MAIN_X oy=$((MAIN_Y + MENU_H)) ;;
    *) e2e_fail "e2e_client_stats: cannot look at '$picture'" ;;
    esac
    local args=()
    [[ -z "${E2E_STATS_SAVE:-}" ]] || args+=(--save "$E2E_STATS_SAVE")
    for measure in "$@"; do
        read -r kind cx cy w h <<<"$measure"
        args+=("$kind $((ox + cx)) $((oy + cy)) $w $h")
    done
    e2e__xstats "$window" "${args[@]}" || e2e_fail "cannot measure $picture"
}

# e2e__xstats ARG...: the xstats tool (see there; it gives up after 20 s).
e2e__xstats() {
    [[ -x "${E2E_XSTATS:-}" ]] || e2e_fail "E2E_XSTATS does not name the xstats tool: '${E2E_XSTATS:-}'"
    "$E2E_XSTATS" "$@"
}

# --- dragging with the mouse ------------------------------------------------------

# e2e_press_client CX CY: moves the pointer to a client point and holds the
# left button down there.
e2e_press_client() {
    local p at
    read -r -a p <<<"$(e2e_client_to_screen "$1" "$2")"
    at=$(e2e_xdo mousemove "${p[0]}" "${p[1]}" sleep 0.05 mousedown 1 getmouselocation --shell)
    e2e__expect_pointer "${p[0]}" "${p[1]}" "$at"
}

# e2e_glide_client CX CY [STEPS]: moves the pointer in STEPS straight steps (4
# unless given) from where it is to a client point, as a hand does.
e2e_glide_client() {
    local p from X Y k steps=${3:-4} at
    read -r -a p <<<"$(e2e_client_to_screen "$1" "$2")"
    from=$(e2e_xdo getmouselocation --shell) || e2e_fail "cannot read the pointer's place"
    [[ $from =~ X=(-?[0-9]+).Y=(-?[0-9]+) ]] || e2e_fail "cannot read the pointer's place: $from"
    X=${BASH_REMATCH[1]} Y=${BASH_REMATCH[2]}
    local moves=()
    for ((k = 1; k <= steps; k++)); do
        moves+=(mousemove $((X + (p[0] - X) * k / steps)) $((Y + (p[1] - Y) * k / steps)) sleep 0.03)
    done
    at=$(e2e_xdo "${moves[@]}" getmouselocation --shell)
    e2e__expect_pointer "${p[0]}" "${p[1]}" "$at"
}

# e2e__expect_pointer X Y [WHERE]: waits until the pointer is at a screen
# point; WHERE is where it was last seen, as getmouselocation --shell says.
e2e__expect_pointer() {
    local loc=${3:-} deadline=$((EPOCHSECONDS + 10))
    while :; do
        [[ $loc == "X=$1"$'\n'"Y=$2"$'\n'* ]] && return 0
        ((EPOCHSECONDS <= deadline)) || e2e_fail "the pointer did not reach $1,$2 (it is at ${loc//$'\n'/ })"
        sleep 0.02
        loc=$(e2e_xdo getmouselocation --shell 2>/dev/null || true)
    done
}

# e2e_release: lets the left button go where the pointer is; sets
# E2E_RELEASE_BEFORE and E2E_RELEASE_AFTER to the wall-clock times (see
# e2e_stamp) between which it went up.
e2e_release() {
    e2e_stamp E2E_RELEASE_BEFORE
    e2e_xdo mouseup 1
    e2e_stamp E2E_RELEASE_AFTER
}

# e2e_stamp VAR: sets VAR to the wall-clock time in nanoseconds, as date +%s%N
# prints it (in steps of a microsecond), without starting a process.
e2e_stamp() {
    local now=${EPOCHREALTIME/[.,]/}
    printf -v "$1" '%s000' "$now"
}

# e2e_ms_since T: the milliseconds from the time T (see e2e_stamp) until now.
e2e_ms_since() {
    local t
    e2e_stamp t
    echo $(((t - $1) / 1000000))
}

# --- the game's places ---------------------------------------------------------------

# Design places (left top) of the apples ap1..ap20, all 65 x 65; index 0 unused.
E2E_APPLE_LEFT=(0 96 200 304 408 512 616 48 152 256 360 464 568 672 120 240 360 480 600 304 424)
E2E_APPLE_TOP=(0 64 64 64 64 64 64 176 176 176 176 176 176 176 280 280 280 280 280 376 376)
readonly E2E_APPLE_SIZE=65
# An apple dropped in the basket goes home this far below its design place.
readonly E2E_HOME_DROP=24
# Client rectangles "X Y W H".
readonly E2E_BASKET_RECT='744 459 89 150'
readonly E2E_COUNT_RECT='256 472 65 57'
readonly E2E_ELAPSED_RECT='24 24 217 35'
readonly E2E_COUNTDOWN_RECT='232 72 345 377'
readonly E2E_START_RECT='752 8 75 25'
readonly E2E_QUIT_RECT='752 72 75 25'
# The basket's middle, where apples are dropped.
readonly E2E_BASKET_MID='788 534'

# e2e_apple_rect N design|home: the client rectangle "X Y W H" of apple N at its
# design place or at its home place after a drop.
e2e_apple_rect() {
    local top=${E2E_APPLE_TOP[$1]}
    [[ $2 == home ]] && top=$((top + E2E_HOME_DROP))
    echo "${E2E_APPLE_LEFT[$1]} $top $E2E_APPLE_SIZE $E2E_APPLE_SIZE"
}

# e2e_apple_core N design|home: the middle 33 x 33 of that rectangle, which a
# shown apple fills with colour and a hidden one leaves to the grey tree.
e2e_apple_core() {
    local x y w h
    read -r x y w h <<<"$(e2e_apple_rect "$1" "$2")"
    echo "$((x + 16)) $((y + 16)) 33 33"
}

# An apple's core counts as shown with at least this many vivid pixels of 1089.
readonly E2E_APPLE_SHOWN=500

# e2e_look_apples [MEASURE...]: one look at the main window (see
# e2e_client_stats) that sets V[0..19] to the vivid pixels in the middles of
# the apples ap1..ap20 at their places (at the home place where home[n] is 1;
# the caller sets home[1..20]), V[20] and V[21] to the basket's red and green,
# and the rest to the further measures given.
e2e_look_apples() {
    local measures=() n out
    for n in {1..20}; do
        measures+=("vivid $((E2E_APPLE_LEFT[n] + 16)) $((E2E_APPLE_TOP[n] + home[n] * E2E_HOME_DROP + 16)) 33 33")
    done
    e2e_expect_running "before a look at its window"
    out=$(e2e_client_stats main "${measures[@]}" "red $E2E_BASKET_RECT" "green $E2E_BASKET_RECT" "$@") ||
        { e2e_expect_running "at a look at its window"; e2e_fail "cannot look at the main window"; }
    read -r -a V <<<"$out"
}

# e2e_wait_play [TIMEOUT_S]: after a click on はじめ, waits until the countdown
# box has come up (it covers more than half of its rectangle with navy) and
# gone again: play has begun.
e2e_wait_play() {
    local timeout=${1:-30} deadline navy area up=0
    # shellcheck disable=SC2086
    area=$(set -- $E2E_COUNTDOWN_RECT; echo $(($3 * $4)))
    deadline=$((EPOCHSECONDS + timeout))
    while :; do
        e2e_expect_running "during the countdown"
        navy=$(e2e_client_stats main "colour:000080:3% $E2E_COUNTDOWN_RECT")
        if ((navy * 2 >= area)); then
            up=1
        elif ((up)); then
            return 0
        fi
        if ((EPOCHSECONDS > deadline)); then
            ((up)) || e2e_fail "no countdown box came up within ${timeout} s after はじめ"
            e2e_fail "the countdown box was still up ${timeout} s after はじめ"
        fi
        sleep 0.05
    done
}

# Picks an apple whose middle shows (V[n-1] >= E2E_APPLE_SHOWN, from the last
# look), taking turns from $turn so that all places get used; sets `apple` (0
# when none shows) and moves `turn` on.
e2e_pick_shown_apple() {
    apple=0
    local k n
    for ((k = 0; k < 20; k++)); do
        n=$(((turn + k) % 20 + 1))
        if ((V[n - 1] >= E2E_APPLE_SHOWN)); then apple=$n; break; fi
    done
    turn=$((turn + 7))
}

# e2e_carry_to_basket LOOK...: presses `apple` in its middle, at its home place
# when home[apple] is 1, glides it onto the basket and lets go once the basket
# has lit up (its red V[20] minus green V[21] at least 45 above
# `rest_redness`), looking with LOOK.... When the first look does not see it
# lit, the game may not have got to the glide yet: once it has handled it (and
# drawn what it did), a second look decides. Sets `lit` to the look it lit up
# at, 0 when it did not (the apple was hidden when pressed, and the release
# drops nothing).
# shellcheck disable=SC2154 # home and rest_redness are the caller's
e2e_carry_to_basket() {
    local ax=${E2E_APPLE_LEFT[apple]} ay=$((E2E_APPLE_TOP[apple] + home[apple] * E2E_HOME_DROP))
    local from to k moves=() at
    from=($((MAIN_X + ax + 32)) $((MAIN_Y + MENU_H + ay + 32)))
    read -r -a to <<<"$E2E_BASKET_MID"
    to=($((MAIN_X + to[0])) $((MAIN_Y + MENU_H + to[1])))
    # The press and the glide in three steps, as e2e_press_client and
    # e2e_glide_client do them, in one go.
    for k in 1 2 3; do
        moves+=(mousemove $((from[0] + (to[0] - from[0]) * k / 3)) $((from[1] + (to[1] - from[1]) * k / 3)) sleep 0.03)
    done
    at=$(e2e_xdo mousemove "${from[0]}" "${from[1]}" sleep 0.05 mousedown 1 "${moves[@]}" getmouselocation --shell)
    e2e__expect_pointer "${to[0]}" "${to[1]}" "$at"
    lit=0
    "$@"
    if ((V[20] - V[21] >= rest_redness + 45)); then
        lit=1
    else
        e2e_sync_game "while it was given an apple to carry"
        "$@"
        ((V[20] - V[21] < rest_redness + 45)) || lit=2
    fi
    e2e_release
}

# --- leaving the game's window and coming back ---------------------------------------
#
# The tools E2E_XOTHER (another program's window) and E2E_XPING (waits until a
# client has handled its input) are built beside these scripts.

# e2e_start_other_window: maps another program's window in the screen's
# top-left corner, clear of the centred main window; it takes the X input
# focus when clicked. Sets OTHER_WID. It ends with the test.
e2e_start_other_window() {
    [[ -x "${E2E_XOTHER:-}" ]] || e2e_fail "E2E_XOTHER does not name the xother tool: '${E2E_XOTHER:-}'"
    "$E2E_XOTHER" 'another program' 10 30 180 120 >"$E2E_ART/xother.log" 2>&1 </dev/null &
    E2E_SERVICE_PIDS+=("$!")
    local deadline=$((EPOCHSECONDS + 30))
    OTHER_WID=''
    while [[ -z $OTHER_WID ]]; do
        OTHER_WID=$(e2e_visible_windows '^another program$' | head -n1)
        ((EPOCHSECONDS <= deadline)) || e2e_fail "the other program's window did not come up within 30 s"
        [[ -n $OTHER_WID ]] || sleep 0.05
    done
    e2e_log "another program's window: $OTHER_WID"
}

# e2e_input_focus: the window that has the X input focus, as a decimal id, or
# what xdotool says when it is none of the clients' (the root, PointerRoot).
e2e_input_focus() {
    e2e_xdo getwindowfocus 2>/dev/null || echo none
}

# e2e_wait_input_focus WID WHAT [TIMEOUT_S]: waits until the window has the X
# input focus.
e2e_wait_input_focus() {
    local timeout=${3:-20} deadline focus
    deadline=$((EPOCHSECONDS + timeout))
    while focus=$(e2e_input_focus); [[ $focus != "$1" ]]; do
        if ((EPOCHSECONDS > deadline)); then
            e2e_fail "$2 did not get the X input focus within ${timeout} s (it is on $focus: $(e2e_window_name "$focus" 2>/dev/null || true))"
        fi
        sleep 0.05
    done
}

# e2e_wait_input_focus_gone WID WHAT [TIMEOUT_S]: waits until the window has
# lost the X input focus.
e2e_wait_input_focus_gone() {
    local timeout=${3:-20} deadline
    deadline=$((EPOCHSECONDS + timeout))
    while [[ $(e2e_input_focus) == "$1" ]]; do
        ((EPOCHSECONDS <= deadline)) || e2e_fail "$2 kept the X input focus for ${timeout} s"
        sleep 0.05
    done
}

# e2e_sync_game [WHEN]: waits until the game has handled all the input the X
# server gave it so far, and a focus it lost has gone from its windows (see
# xping); fails when the game has ended (saying WHEN) or does not answer.
e2e_sync_game() {
    e2e_sync_window "$MAIN_WID" "${1:-}"
}

# e2e_sync_window WID [WHEN]: the same, asked at one of the game's windows
# (a dialog's, before the main window is there). Whatever the game drew up to
# then is on the screen when it returns: a timer that was due has run and its
# drawing is done.
e2e_sync_window() {
    [[ -x "${E2E_XPING:-}" ]] || e2e_fail "E2E_XPING does not name the xping tool: '${E2E_XPING:-}'"
    e2e_expect_running "${2:-}"
    "$E2E_XPING" "$1" 2>>"$E2E_ART/xping.log" || {
        e2e_expect_running "${2:-}"
        e2e_fail "the game did not answer at window $1 within 30 s: it hangs"
    }
}

# e2e_focus_marks [MEASURE...]: one look at the main window (see
# e2e_client_stats) that prints, for おしまい and for リセット, how many of their
# pixels belong to the dark blue frame of a button with the focus, then the
# further measures given.
e2e_focus_marks() {
    e2e_client_stats main "colour:26709E:8% $E2E_QUIT_RECT" "colour:26709E:8% 752 40 75 25" "$@"
}

# e2e_back_from_dialog: the main window after a dialog has closed, active
# again. With no window manager nothing gives it the X input focus: the
# player clicks into it (on the tree, away from every control), which
# activates it.
e2e_back_from_dialog() {
    e2e_click_client 600 580
    e2e_wait_input_focus "$MAIN_WID" "the main window, clicked after the dialog closed"
}
