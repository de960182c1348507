# Shared helpers for the desktop tests of ぽてりん: the game where players run
# it, in a desktop session, as a user who is not root.
#
# A test script sources this file and uses the end-to-end helpers of
# tests/e2e/lib.sh, which it brings in, as usual; an end-to-end script runs in a
# desktop session when E2E_LIB names this file:
#
#   source "$(dirname "$0")/lib.sh"
#   e2e_init "$@"            # $1 = poterin executable, $2 = source dir
#   e2e_copy_all
#   e2e_start_game
#   e2e_wait_main_window
#   ...
#
# Beside e2e_init's private Xvfb, e2e_session here starts a player's session:
# a throwaway unprivileged user (tests/player-user.sh; the user running the
# tests when that is not root) with a home and an XDG_RUNTIME_DIR of its own,
# its own sound server, whose null sink "out" takes what is played (its
# monitor "out.monitor" can be recorded), and a reparenting window manager
# that frames and places the windows: openbox, or the one DESK_WM names
# (openbox or xfwm4; xfwm4 with a session bus of the player's own, which it
# asks for its settings). With DESK_SESSION=wayland,
# weston takes the window manager's place: a headless Wayland compositor with
# XWayland (DESK_WAYLAND_DISPLAY, DESK_XWAYLAND_DISPLAY); the Xvfb is then
# left unused.
#
# The sound server is PulseAudio unless DESK_SOUND says pipewire: PipeWire as
# Debian's desktop runs it, with its session manager (wireplumber) and its
# Pulse service (pipewire-pulse) on a session bus of the player's, which the
# game then sees too. Either way the Pulse tools (pactl, parec) speak to it.
#
# The game runs as that user with the environment of a desktop only
# (DESK_ENV and DESK_GAME_ENV, nothing inherited): no SDL_AUDIODRIVER, so
# SDL finds the sound server itself. It runs from a copy of the executable,
# in a play folder the user owns. Every process of the session ends with the
# test.

DESK_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../e2e/lib.sh
source "$DESK_DIR/../e2e/lib.sh"

# --- the player's session ---------------------------------------------------

DESK_AS_PLAYER=()
DESK_ENV=()
DESK_GAME_ENV=()
# What a service's command runs under, as root, before it becomes the player's.
DESK_SERVICE_WRAP=()
DESK_WAYLAND_DISPLAY=''
DESK_XWAYLAND_DISPLAY=''

e2e_session() {
    e2e__need setpriv pactl xprop
    desk__make_player
    desk_sound_start
    case ${DESK_SESSION:-x11} in
    x11)
        desk__start_wm
        DESK_GAME_ENV=("DISPLAY=$DISPLAY")
        ;;
    wayland)
        desk__start_weston
        DESK_GAME_ENV=("DISPLAY=$DESK_XWAYLAND_DISPLAY" "WAYLAND_DISPLAY=$DESK_WAYLAND_DISPLAY")
        ;;
    *) e2e_fail "unknown DESK_SESSION '$DESK_SESSION'" ;;
    esac
    E2E_GAME_EXEC=(desk__exec_game)
}

desk__make_player() {
    DESK_USER=$(bash "$DESK_DIR/../player-user.sh") || e2e_fail "no unprivileged user to play as"
    local home=$E2E_TMP/player-home runtime=$E2E_TMP/player-runtime
    mkdir -p "$home" "$runtime"
    chmod 0700 "$runtime"
    if [[ $(id -u) -eq 0 ]]; then
        DESK_AS_PLAYER=(setpriv "--reuid=$DESK_USER" "--regid=$DESK_USER" --init-groups)
        chown "$DESK_USER:" "$home" "$runtime" "$E2E_WORK"
        # The player reaches its folders and the game, whatever the
        # permissions of the build folder are.
        chmod 0755 "$E2E_TMP"
        E2E_POTERIN=$(desk_player_copy "$E2E_POTERIN")
    fi
    DESK_RUNTIME=$runtime
    DESK_ENV=("HOME=$home" "USER=$DESK_USER" "LOGNAME=$DESK_USER" "PATH=/usr/local/bin:/usr/bin:/bin"
        "XDG_RUNTIME_DIR=$runtime")
    # The player's locale: E2E_LANG (e2e_init checked it), none for "unset".
    case ${E2E_LANG:-C.UTF-8} in
    unset) ;;
    *) DESK_ENV+=("LANG=${E2E_LANG:-C.UTF-8}") ;;
    esac
    e2e_log "playing as $DESK_USER"
}

# e2e_game_locale LOCALE: the locale the player's game is started under from
# now on (a name, or "unset" for none).
e2e_game_locale() {
    local kept=() e
    for e in "${DESK_ENV[@]}"; do [[ $e == LANG=* ]] || kept+=("$e"); done
    DESK_ENV=("${kept[@]}")
    [[ $1 == unset ]] || DESK_ENV+=("LANG=$1")
}

# desk_player_copy FILE: prints the path of a copy of FILE that the player
# can run or load: a build folder in a private home is closed to the player.
desk_player_copy() {
    local copy
    copy=$E2E_TMP/game/$(basename "$1")
    mkdir -p "$E2E_TMP/game"
    cp "$1" "$copy"
    chmod 0755 "$E2E_TMP/game" "$copy"
    echo "$copy"
}

# desk_as_player COMMAND...: runs a command as the player, with the player's
# environment and VAR=VALUE words in front of the command added to it.
desk_as_player() {
    "${DESK_AS_PLAYER[@]}" env -i "${DESK_ENV[@]}" "$@"
}

# desk__start_service NAME COMMAND...: starts a command of the session as the
# player, in a process group of its own (so that it ends with whatever it
# started), its output kept as NAME.log; sets DESK_PID.
desk__start_service() {
    local name=$1
    shift
    setsid "${DESK_SERVICE_WRAP[@]}" "${DESK_AS_PLAYER[@]}" env -i "${DESK_ENV[@]}" "$@" >"$E2E_ART/$name.log" 2>&1 </dev/null &
    DESK_PID=$!
    E2E_SERVICE_PIDS+=("$DESK_PID")
}

# desk__wait_for WHAT PID COMMAND...: waits up to 10 s until the command
# succeeds, failing early when the service PID has ended.
desk__wait_for() {
    local what=$1 pid=$2 i
    shift 2
    for ((i = 0; i < 100; i++)); do
        "$@" >/dev/null 2>&1 && return 0
        if ! e2e__alive "$pid"; then
            [[ ! -f $E2E_ART/$what.log ]] || tail -n 5 "$E2E_ART/$what.log" >&2
            e2e_fail "$what ended at start (see $E2E_ART)"
        fi
        sleep 0.1
    done
    e2e_fail "$what did not come up within 10 s (see $E2E_ART)"
}

desk__start_pulseaudio() {
    e2e__need pulseaudio
    # Without the display, so that it looks for no session bus there. For
    # DESK_RECORD_WHOLE the sink does not rewind: PulseAudio mixes a stream
    # that starts on a sink that rewinds into audio the sink had already
    # handed to its monitor, whose recording then lacks the stream's first
    # milliseconds (a busy machine's, several).
    local sink="module-null-sink sink_name=out"
    [[ -z ${DESK_RECORD_WHOLE:-} ]] || sink+=" norewinds=1"
    desk__start_service "$(desk__sound_log pulseaudio)" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
        -L "$sink" -L module-native-protocol-unix
    DESK_SOUND_PIDS=("$DESK_PID")
    desk__wait_for PulseAudio "$DESK_PID" desk_as_player pactl info
    e2e_log "PulseAudio pid $DESK_PID"
}

# --- the sound server ---------------------------------------------------------

# The processes of the sound server that runs now, started last first.
DESK_SOUND_PIDS=()
# How often the sound server was started; each start keeps its own logs.
DESK_SOUND_STARTS=0

# desk_sound_start: starts the session's sound server (DESK_SOUND: pulseaudio,
# the default, or pipewire) with its null sink "out" as the default sink, and
# waits until it answers. Also starts it again after desk_sound_stop, as a
# desktop does when it restarts its audio.
desk_sound_start() {
    case ${DESK_SOUND:-pulseaudio} in
    pulseaudio) desk__start_pulseaudio ;;
    pipewire) desk__start_pipewire ;;
    *) e2e_fail "unknown DESK_SOUND '$DESK_SOUND'" ;;
    esac
    DESK_SOUND_STARTS=$((DESK_SOUND_STARTS + 1))
}

# desk_session_manager_stop: stops PipeWire's session manager (TERM) and
# waits until it has ended; PipeWire and its Pulse service go on answering,
# but link no new stream, and a stream they pulled is no longer pulled.
# Fails unless its process is gone, the server has let go of its clients
# (which it does once it has seen their sockets close) and the Pulse service
# still answers.
desk_session_manager_stop() {
    [[ ${DESK_SOUND:-} == pipewire ]] || e2e_fail "only PipeWire has a session manager to stop"
    local pid=${DESK_SOUND_PIDS[1]} i
    e2e_stop "$pid"
    ! e2e__alive "$pid" || e2e_fail "wireplumber (pid $pid) still runs after it was stopped"
    for ((i = 0; ; i++)); do
        desk__session_manager_listed || break
        ((i < 100)) || e2e_fail "10 s after wireplumber ended the server still lists it among its clients"
        desk_nap 0.1
    done
    desk_as_player pactl info >/dev/null || e2e_fail "the Pulse service stopped answering with wireplumber"
    e2e_log "wireplumber stopped"
}

# desk__session_manager_listed: the server lists a client of wireplumber's.
desk__session_manager_listed() {
    local clients
    clients=$(desk_as_player pactl list clients) || e2e_fail "the Pulse service does not list its clients"
    grep -q 'application.process.binary = "wireplumber"' <<<"$clients"
}

# desk_sound_stop: stops the sound server (TERM, as a desktop's service manager
# does) and waits until its processes have ended.
desk_sound_stop() {
    local pid
    for pid in "${DESK_SOUND_PIDS[@]}"; do e2e_stop "$pid"; done
    DESK_SOUND_PIDS=()
    e2e_log "sound server stopped"
}

desk__start_pipewire() {
    e2e__need pipewire wireplumber pipewire-pulse dbus-daemon
    local runtime
    runtime=$(desk__player_env XDG_RUNTIME_DIR)
    # The player's session bus, which PipeWire's services need; the game and
    # the player's tools get its address.
    if ((!DESK_SOUND_STARTS)); then
        desk__start_session_bus
        DESK_ENV+=("DBUS_SESSION_BUS_ADDRESS=$DESK_BUS")
    fi
    desk__start_service "$(desk__sound_log pipewire)" pipewire
    local pipewire=$DESK_PID
    desk__wait_for PipeWire "$pipewire" test -S "$runtime/pipewire-0"
    desk__start_service "$(desk__sound_log wireplumber)" wireplumber
    local wireplumber=$DESK_PID
    desk__start_service "$(desk__sound_log pipewire-pulse)" pipewire-pulse
    DESK_SOUND_PIDS=("$DESK_PID" "$wireplumber" "$pipewire")
    desk__wait_for pipewire-pulse "$DESK_PID" desk_as_player pactl info
    desk_as_player pactl load-module module-null-sink sink_name=out >/dev/null ||
        e2e_fail "PipeWire did not make the null sink"
    desk_as_player pactl set-default-sink out || e2e_fail "PipeWire did not take the null sink as its default"
    desk__wait_for "PipeWire's default sink" "$DESK_PID" desk__default_sink_is_out
    e2e_log "PipeWire pid $pipewire, wireplumber pid $wireplumber, pipewire-pulse pid $DESK_PID"
}

# desk__sound_log NAME: the name of a sound server's log: NAME at its first
# start, then NAME-2, NAME-3...
desk__sound_log() {
    if ((DESK_SOUND_STARTS)); then echo "$1-$((DESK_SOUND_STARTS + 1))"; else echo "$1"; fi
}

desk__default_sink_is_out() {
    [[ $(desk_as_player pactl get-default-sink) == out ]]
}

# desk__player_env NAME: the value of a variable of the player's environment.
desk__player_env() {
    local var
    for var in "${DESK_ENV[@]}"; do
        [[ $var == "$1="* ]] && { printf '%s\n' "${var#*=}"; return 0; }
    done
    e2e_fail "the player's environment has no $1"
}

desk__start_openbox() {
    e2e__need openbox wmctrl
    desk__start_service openbox env "DISPLAY=$DISPLAY" openbox --sm-disable
    desk__wait_for openbox "$DESK_PID" wmctrl -m
    e2e_log "openbox pid $DESK_PID"
}

# desk__start_wm: the window manager DESK_WM names, openbox unless set.
# A window manager names itself before it has finished starting, and openbox
# was seen to drop the request to map a window that came in that time: the
# window then never showed. So the session goes on once the window manager
# answers a request of its own (xwmsync), as it does from its event loop.
desk__start_wm() {
    case ${DESK_WM:-openbox} in
    openbox) desk__start_openbox ;;
    xfwm4) desk__start_xfwm4 ;;
    *) e2e_fail "unknown DESK_WM '$DESK_WM'" ;;
    esac
    desk__need_xwmsync
    desk__wait_for "${DESK_WM:-openbox}" "$DESK_PID" "$DESK_XWMSYNC"
}

# desk__need_xwmsync: fails unless DESK_XWMSYNC names the xwmsync tool.
desk__need_xwmsync() {
    [[ -x "${DESK_XWMSYNC:-}" ]] || e2e_fail "DESK_XWMSYNC does not name the xwmsync tool: '${DESK_XWMSYNC:-}'"
}

# desk__wm_named NAME: the running window manager calls itself NAME.
desk__wm_named() {
    [[ $(timeout 10 wmctrl -m 2>/dev/null | sed -n 's/^Name: //p') == "$1" ]]
}

# desk__start_session_bus: a D-Bus session bus of the player's own, in the
# player's runtime folder; sets DESK_BUS to its address.
desk__start_session_bus() {
    e2e__need dbus-daemon
    local socket=$DESK_RUNTIME/bus
    DESK_BUS=unix:path=$socket
    desk__start_service dbus dbus-daemon --session --nofork "--address=$DESK_BUS"
    desk__wait_for "the session bus" "$DESK_PID" test -S "$socket"
    e2e_log "session bus pid $DESK_PID at $DESK_BUS"
}

desk__start_xfwm4() {
    e2e__need xfwm4 wmctrl
    desk__start_session_bus
    desk__start_service xfwm4 env "DISPLAY=$DISPLAY" "DBUS_SESSION_BUS_ADDRESS=$DESK_BUS" \
        xfwm4 --sm-client-disable --compositor=off
    desk__wait_for xfwm4 "$DESK_PID" desk__wm_named Xfwm4
    e2e_log "xfwm4 pid $DESK_PID"
}

desk__start_weston() {
    e2e__need weston Xwayland
    DESK_WAYLAND_DISPLAY=poterin-wayland
    local weston=(weston --backend=headless-backend.so --xwayland --no-config
        "--socket=$DESK_WAYLAND_DISPLAY" --use-pixman --width=1280 --height=1024 --debug)
    if [[ ${#DESK_AS_PLAYER[@]} -ne 0 ]]; then
        # weston, run as the player, cannot remove an X socket that a server
        # of another user left in /tmp/.X11-unix when it was killed: its
        # XWayland then fails to listen and weston crashes. It gets a socket
        # folder of its own in a mount namespace of its own. X clients still
        # reach XWayland through its abstract socket, and the lock files in
        # /tmp still keep the X servers' display numbers apart.
        e2e__need unshare mount
        local sockets=$E2E_TMP/x11-unix
        mkdir "$sockets"
        chmod 1777 "$sockets"
        local DESK_SERVICE_WRAP=(unshare --mount --propagation private
            sh -c 'mount --bind "$1" /tmp/.X11-unix && shift && exec "$@"' sh "$sockets")
    fi
    desk__start_service weston "${weston[@]}"
    local pid=$DESK_PID
    desk__wait_for weston "$pid" grep -q 'xserver listening on display :[0-9]' "$E2E_ART/weston.log"
    DESK_XWAYLAND_DISPLAY=$(sed -n 's/.*xserver listening on display \(:[0-9][0-9]*\).*/\1/p' \
        "$E2E_ART/weston.log" | head -n1)
    e2e_log "weston pid $pid: Wayland display $DESK_WAYLAND_DISPLAY, XWayland display $DESK_XWAYLAND_DISPLAY"
}

# desk__exec_game POTERIN: E2E_GAME_EXEC of the session: gives the play
# folder to the player and replaces the shell with the game run as the player.
desk__exec_game() {
    [[ ${#DESK_AS_PLAYER[@]} -eq 0 ]] || chown -R "$DESK_USER:" .
    exec "${DESK_AS_PLAYER[@]}" env -i "${DESK_ENV[@]}" "${DESK_GAME_ENV[@]}" "$@"
}

# --- windows under the window manager ------------------------------------------

# desk_frame WID: sets FRAME_WID, FRAME_X, FRAME_Y, FRAME_W and FRAME_H to the
# window's frame: the top-level window, made by the window manager, that holds
# it. FRAME_WID is the window itself when nothing frames it.
desk_frame() {
    local id=$1 parent root
    root=$(xwininfo -root | awk '/Window id:/ && !n++ { print $4 }')
    while :; do
        parent=$(xwininfo -tree -id "$id" | awk '/Parent window id:/ && !n++ { print $4 }')
        [[ -n $parent ]] || e2e_fail "cannot find the parent of window $id"
        (( parent == root )) && break
        id=$parent
    done
    FRAME_WID=$((id))
    e2e_geometry "$FRAME_WID"
    FRAME_X=$WIN_X FRAME_Y=$WIN_Y FRAME_W=$WIN_W FRAME_H=$WIN_H
}

# desk_expect_centred WID WHAT [PIXELS]: the window's frame stands in the
# middle of the screen: its gaps to opposite edges differ by at most a pixel
# (an odd difference of sizes has to go to one side), or PIXELS.
desk_expect_centred() {
    local screen_w screen_h left right top bottom most=${3:-1}
    desk_frame "$1"
    read -r screen_w screen_h <<<"$(e2e_xdo getdisplaygeometry)"
    left=$FRAME_X right=$((screen_w - FRAME_X - FRAME_W))
    top=$FRAME_Y bottom=$((screen_h - FRAME_Y - FRAME_H))
    e2e_log "$2: its frame's gaps to the screen's edges: left $left, right $right, top $top, bottom $bottom"
    ((left - right >= -most && left - right <= most && top - bottom >= -most && top - bottom <= most)) ||
        e2e_fail "$2 is not centred: its frame is $left px from the left edge and $right px from the right, $top px from the top and $bottom px from the bottom"
}

# desk_above WID1 WID2: whether the frame of the first window lies above the
# frame of the second in the screen's stacking order.
desk_above() {
    local upper lower
    desk_frame "$1"
    upper=$FRAME_WID
    desk_frame "$2"
    lower=$FRAME_WID
    # The root's children, as xwininfo lists them: top-most first.
    local id n=0 at_upper=0 at_lower=0
    for id in $(xwininfo -root -children | awk '$1 ~ /^0x/ { print $1 }'); do
        n=$((n + 1))
        ((id == upper)) && at_upper=$n
        ((id == lower)) && at_lower=$n
    done
    ((at_upper && at_lower && at_upper < at_lower))
}

# desk_sync_wm: waits until the window manager has handled what it was given
# so far (xwmsync), then until the game has handled what that brought it,
# then until the window manager has handled what the game asked in answer: a
# request to the window manager has then had its effect, whatever it is.
desk_sync_wm() {
    desk__need_xwmsync
    "$DESK_XWMSYNC" || e2e_fail "the window manager did not answer"
    e2e_sync_game
    "$DESK_XWMSYNC" || e2e_fail "the window manager did not answer"
}

# desk_prop WID PROPERTY: the property's value as xprop prints it after "=",
# or nothing when the window does not have it.
desk_prop() {
    xprop -id "$1" "$2" 2>/dev/null | sed -n 's/^[^=]* = //p'
}

# desk_focus: the window that has the X input focus, as a decimal id.
desk_focus() {
    e2e_xdo getwindowfocus
}

# desk_wait_frame_gone FRAME_WID [TIMEOUT_S]: waits until the window manager
# has taken a frame off the screen. A window that closes is unmapped at once,
# but its frame goes only when the window manager gets to it, and until then
# shows what the window showed last.
desk_wait_frame_gone() {
    local timeout=${2:-5} deadline
    deadline=$(($(date +%s%N) + timeout * 1000000000))
    while xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; do
        (($(date +%s%N) <= deadline)) || e2e_fail "the window manager left frame $1 on the screen for ${timeout} s"
        sleep 0.05
    done
}

# desk_client_look X Y W H: how a rectangle of the main window's client area
# looks now, as "<red> <green> <blue> <checksum>" (see xlook): one quick
# request, which tells whether it changed.
desk_client_look() {
    "$DESK_XLOOK" "$MAIN_WID" "$1" $(($2 + MENU_H)) "$3" "$4" ||
        e2e_fail "cannot look at $3x$4+$1+$2 of the main window"
}

# desk_watch_start NAME X Y W H: watches a rectangle of the main window's
# client area (xlook --watch) until the test ends; desk_watched NAME tells how
# often it has changed since.
desk_watch_start() {
    desk__need_xlook
    local file=$E2E_TMP/$1.look
    rm -f "$file"
    "$DESK_XLOOK" --watch "$file" "$MAIN_WID" "$2" $(($3 + MENU_H)) "$4" "$5" \
        >>"$E2E_ART/xlook.log" 2>&1 </dev/null &
    E2E_SERVICE_PIDS+=("$!")
    desk__wait_for "the watcher of $1" "$!" test -s "$file"
}

# desk_watched NAME: sets WATCH_CHANGES to how often the rectangle has changed
# since desk_watch_start and WATCH_LOOK to how it looks now, read without
# starting a process.
desk_watched() {
    read -r WATCH_CHANGES WATCH_LOOK <"$E2E_TMP/$1.look" || e2e_fail "cannot read the watcher of $1"
}

desk__need_xlook() {
    [[ -x "${DESK_XLOOK:-}" ]] || e2e_fail "DESK_XLOOK does not name the xlook tool: '${DESK_XLOOK:-}'"
}

# Answering the name dialog on a desktop: the window manager must have put it
# above the main window and given it the focus, and the player's keys then go
# to its field without the test choosing where they go.
e2e_answer_name_dialog() {
    local dialog=$1 focus frame
    desk_above "$dialog" "$MAIN_WID" || e2e_fail "the name dialog is not above the main window"
    focus=$(desk_focus)
    [[ $focus == "$dialog" ]] ||
        e2e_fail "the name dialog came up without the input focus (it is on window $focus: $(e2e_window_name "$focus" 2>/dev/null || true))"
    e2e_log "the name dialog is above the main window and has the input focus"
    desk_frame "$dialog"
    frame=$FRAME_WID
    e2e_paste_text "$2"
    e2e_xdo key Return
    e2e_wait_gone "$dialog"
    desk_wait_frame_gone "$frame"
}

# After a dialog has closed, the window manager gives the main window the
# focus again by itself.
e2e_back_from_dialog() {
    e2e_wait_input_focus "$MAIN_WID" "the main window, after the dialog closed"
}

# --- what the sound server plays ---------------------------------------------------

# desk_record_start [SINK]: records what a null sink of the server plays ("out"
# unless given; its monitor, 16-bit mono at 44100 Hz) with the arrival times of
# the samples (see chime_onsets), until desk_record_stop; several sinks may be
# recorded at once. The recording is kept with the artifacts (SINK.raw and
# SINK.stamps), where a failure can be looked into. Needs DESK_CHIME_ONSETS:
# the chime_onsets tool.
#
# The recorder asks for fragments of 5 ms, so that the samples' arrival times
# stay close to their playing. A test that sets DESK_RECORD_WHOLE before
# e2e_init needs every sample as the sink played it instead: PulseAudio's
# sink then does not rewind (see desk__start_pulseaudio), and under PipeWire
# the recorder asks for fragments of 500 ms, as PipeWire's Pulse service
# drops whole cycles from a recording of small fragments that the recorder of
# a busy machine fetches late (an eighth of a second in two), and still hands
# over each cycle as it comes.
DESK_RECORDERS=()
# shellcheck disable=SC2120 # the sink is optional
desk_record_start() {
    desk__need_onsets
    local sink=${1:-out} latency=5
    [[ -z ${DESK_RECORD_WHOLE:-} || ${DESK_SOUND:-} != pipewire ]] || latency=500
    local raw=$E2E_ART/$sink.raw stamps=$E2E_ART/$sink.stamps status=$E2E_TMP/$sink.status
    # A recording made before must not pass for this one's start.
    rm -f "$raw" "$stamps" "$status"
    local parec record
    printf -v parec '%q ' "${DESK_AS_PLAYER[@]}" env -i "${DESK_ENV[@]}" parec -d "$sink.monitor" \
        --format=s16le --rate=44100 --channels=1 "--latency-msec=$latency" --raw
    printf -v record '%q ' "$DESK_CHIME_ONSETS" record "$raw" "$stamps" "$status"
    setsid bash -c "$parec | $record" >>"$E2E_ART/recorder.log" 2>&1 </dev/null &
    DESK_RECORDER_PID=$!
    E2E_SERVICE_PIDS+=("$DESK_RECORDER_PID")
    DESK_RECORDERS+=("$DESK_RECORDER_PID $stamps")
    desk__wait_for "the recorder of $sink" "$DESK_RECORDER_PID" test -s "$status"
    # A sound is told by the quarter of a second of silence before it (see
    # chime_onsets), so nothing may play into the recording before it holds
    # that much: a drop made at once was not found by its sound.
    desk_wait_recorded $((DESK_RATE * 3 / 10)) "$sink"
}

# desk_record_stop [UNTIL_NS]: ends the recordings; with UNTIL_NS, once they
# hold what was played up to that wall-clock time (date +%s%N).
desk_record_stop() {
    local i last recorder pid stamps
    for recorder in "${DESK_RECORDERS[@]}"; do
        read -r pid stamps <<<"$recorder"
        if [[ -n ${1:-} ]]; then
            for ((i = 0; i < 100; i++)); do
                last=$(tail -n1 "$stamps" | cut -d' ' -f1)
                ((last > $1)) && break
                sleep 0.1
            done
            ((last > $1)) || e2e_fail "the recording $(basename "$stamps" .stamps) stalled (last samples arrived at $last)"
        fi
        e2e_stop "$pid"
    done
    DESK_RECORDERS=()
}

# Samples a second in the recordings.
readonly DESK_RATE=44100

# desk_record_status [SINK]: sets REC_SAMPLES to how many samples the
# recording of the sink ("out" unless given) holds so far and REC_LOUD to the
# last of them above silence (-1 for none), read without starting a process.
desk_record_status() {
    read -r REC_SAMPLES REC_LOUD <"$E2E_TMP/${1:-out}.status" ||
        e2e_fail "cannot read how far the recording of ${1:-out} has come"
}

# desk_recorded [SINK]: how many samples the recording holds so far.
desk_recorded() {
    desk_record_status "$@"
    echo "$REC_SAMPLES"
}

# desk_wait_recorded SAMPLES [SINK]: waits until the recording holds that many
# samples: until the server has played on for as long as the caller needs.
# Fails when the recording stalls (it gets 20 s beyond the time it needs).
desk_wait_recorded() {
    local want=$1 sink=${2:-out} have deadline
    have=$(desk_recorded "$sink")
    deadline=$(($(date +%s) + 20 + (want > have ? (want - have) / DESK_RATE : 0)))
    while ((have < want)); do
        (($(date +%s) <= deadline)) ||
            e2e_fail "the recording of $sink stalled: $have samples, where $want were waited for"
        desk_nap 0.05
        have=$(desk_recorded "$sink")
    done
}

# desk_wait_quiet MS [SINK]: waits until the recording has been quiet for MS
# at its end: whatever the server played has ended. Wait for the recording to
# hold what it must first (desk_wait_recorded): a recording that stalls stays
# as quiet as it was.
desk_wait_quiet() {
    local ms=$1 sink=${2:-out} deadline
    deadline=$(($(date +%s) + 30))
    while desk_record_status "$sink"; (((REC_SAMPLES - 1 - REC_LOUD) * 1000 < ms * DESK_RATE)); do
        (($(date +%s) <= deadline)) ||
            e2e_fail "the server played on for 30 s (the recording of $sink is loud at sample $REC_LOUD of $REC_SAMPLES)"
        desk_nap 0.05
    done
}

# desk_nap SECONDS: a short pause between two looks, without starting a
# process (sleep would start one).
desk_nap() {
    if [[ -z ${DESK__NAP_FD:-} ]]; then
        [[ -p $E2E_TMP/nap ]] || mkfifo "$E2E_TMP/nap"
        exec {DESK__NAP_FD}<>"$E2E_TMP/nap"
    fi
    read -r -t "$1" -u "$DESK__NAP_FD" _ || true
}

desk__need_onsets() {
    [[ -x "${DESK_CHIME_ONSETS:-}" ]] || e2e_fail "DESK_CHIME_ONSETS does not name the chime_onsets tool: '${DESK_CHIME_ONSETS:-}'"
}

# desk_play_recorded: starts recording what the server plays, starts the game
# with the runtime files and begins a game (はじめ, the countdown). Sets
# CHIME_WAV and CHIME_MS to the chime and its length, CHIME_PAUSE to a pause
# (in seconds) that outlasts it, and what e2e_pick_shown_apple and
# e2e_carry_to_basket need: home[1..20] (all 0), turn, rest_redness and V.
desk_play_recorded() {
    desk_start_recorded
    desk_begin_game
}

# desk_start_recorded [unrecorded]: the first half of desk_play_recorded: the
# recording started (unless asked not to), the game started and its main
# window up; sets the CHIME_ values.
desk_start_recorded() {
    desk__need_onsets
    CHIME_WAV=$E2E_SRC/assets/runtime/Tyarin.wav
    CHIME_MS=$("$DESK_CHIME_ONSETS" length "$CHIME_WAV") || e2e_fail "cannot read the chime's length"
    CHIME_PAUSE=$(printf '%d.%03d' $(((CHIME_MS + 500) / 1000)) $(((CHIME_MS + 500) % 1000)))
    e2e_copy_all
    [[ ${1:-} == unrecorded ]] || desk_record_start
    e2e_start_game
    e2e_wait_main_window
}

# desk_begin_game: the second half: はじめ, the countdown, the apples looked at.
desk_begin_game() {
    local n
    home=()
    for n in {1..20}; do home[n]=0; done
    turn=0
    e2e_look_apples
    rest_redness=$((V[20] - V[21]))
    # shellcheck disable=SC2086
    e2e_click_control $E2E_START_RECT
    e2e_wait_play
    e2e_look_apples
}

# desk_onsets CHIME_WAV [SINK] [FROM]: the chime's starts in the recording of
# the sink ("out" unless given), from sample FROM on (0 unless given), one line
# "<wall-clock ns> <sample> <match>" each (see chime_onsets).
desk_onsets() {
    local sink=${2:-out} found
    found=$("$DESK_CHIME_ONSETS" find "$1" "$E2E_ART/$sink.raw" "$E2E_ART/$sink.stamps" "${3:-0}" \
        2>"$E2E_TMP/onsets.log") || {
        cat "$E2E_TMP/onsets.log" >>"$E2E_ART/recorder.log"
        e2e_fail "cannot find the chime's starts in the recording of $sink (see $E2E_ART/recorder.log)"
    }
    [[ -z $found ]] || printf '%s\n' "$found"
}

# desk_game_streams: the game's playback streams at the sound server, one
# line "<name>|<icon>" each (application.name and application.icon_name, as
# the server lists them, quoted), for the sink inputs of the game's process.
desk_game_streams() {
    desk_as_player pactl list sink-inputs | awk -v pid="\"$E2E_GAME_PID\"" '
        function flush() { if (mine) print name "|" icon; mine = 0; name = icon = "" }
        /^Sink Input #/ { flush() }
        $1 == "application.process.id" && $3 == pid { mine = 1 }
        $1 == "application.name" { name = substr($0, index($0, "= ") + 2) }
        $1 == "application.icon_name" { icon = substr($0, index($0, "= ") + 2) }
        END { flush() }'
}

# desk_sounds [SINK] [FROM]: the sounds out of silence in the recording of the
# sink ("out" unless given), from sample FROM on (0 unless given), one line
# "<wall-clock ns> <sample> <length ms> <played ms> <last sample>" each (see
# chime_onsets). Unlike desk_onsets it also finds a sound whose first
# milliseconds the recording missed.
desk_sounds() {
    local sink=${1:-out}
    "$DESK_CHIME_ONSETS" sounds "$E2E_ART/$sink.raw" "$E2E_ART/$sink.stamps" "${2:-0}" 2>>"$E2E_ART/recorder.log" ||
        e2e_fail "cannot find the sounds in the recording of $sink (see $E2E_ART/recorder.log)"
}
