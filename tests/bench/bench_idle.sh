#!/usr/bin/env bash
# Idle benchmark: how much CPU the real game takes, and how often it wakes up,
# (a) sitting idle with no game running and (b) during play.
#
#   bench_idle.sh <poterin executable> <source dir> [--seconds N]
#
# Starts a private Xvfb (display number through -displayfd), runs the game in a
# fresh working directory holding the runtime files and the starter best-time
# table, with SDL_AUDIODRIVER=dummy, and waits for its main window.
#
# (a) idle: the window has been up a few seconds and the sound device has come
#     to rest (its audio thread has ended); over N seconds (default 30)
#     it reads the CPU time (the threads' run time from /proc/<pid>/task/*/schedstat,
#     with utime + stime of /proc/<pid>/stat beside it) and the wake-ups
#     (voluntary context switches, summed over /proc/<pid>/task/*/status), and
#     lists them per thread. Goal: no timer wakes the process while no game runs.
# (b) play: clicks はじめ (client 752 + 37, 8 + 12; the client area starts below
#     the menu bar), waits 6 s for the countdown and measures again over N
#     seconds. Goal: at most 0.5 % of one core.
#
# It prints figures and the goals beside them; it is not a pass/fail test. The
# exit code is non-zero only when it could not measure.

set -Eeuo pipefail

usage() {
    echo "usage: $0 <poterin executable> <source dir> [--seconds N]" >&2
    exit 2
}

[[ $# -ge 2 ]] || usage
POTERIN=$(realpath "$1")
SRC=$(realpath "$2")
shift 2
SECONDS_PER_PHASE=30
while [[ $# -gt 0 ]]; do
    case $1 in
        --seconds) [[ $# -ge 2 ]] || usage; SECONDS_PER_PHASE=$2; shift 2 ;;
        *) usage ;;
    esac
done
[[ $SECONDS_PER_PHASE =~ ^[1-9][0-9]*$ ]] || usage
[[ -x $POTERIN ]] || { echo "game executable not found: $POTERIN" >&2; exit 1; }
for tool in Xvfb xdotool awk; do
    command -v "$tool" >/dev/null 2>&1 || { echo "required tool '$tool' is not installed" >&2; exit 1; }
done

readonly CLIENT_H=615
readonly START_BUTTON_X=$((752 + 37))
readonly START_BUTTON_Y=$((8 + 12))
readonly COUNTDOWN_WAIT=6
readonly CPU_GOAL_PERCENT=0.5
CLK_TCK=$(getconf CLK_TCK)

TMP=$(mktemp -d "${TMPDIR:-/tmp}/poterin-bench-idle.XXXXXX")
WORK=$TMP/work
GAME_PID=''
XVFB_PID=''

stop_pid() {
    local pid=$1
    [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null || return 0
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

cleanup() {
    set +e
    stop_pid "$GAME_PID"
    stop_pid "$XVFB_PID"
    rm -rf "$TMP"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

die() {
    echo "bench_idle: $*" >&2
    if [[ -s $TMP/game.log ]]; then
        echo "--- the game's output:" >&2
        cat "$TMP/game.log" >&2
    fi
    exit 1
}

xdo() { LC_ALL=C.UTF-8 timeout 10 xdotool "$@"; }

# --- the X server and the game -------------------------------------------------

mkdir -p "$WORK"
for f in kago.bmp kagored.bmp Tyarin.wav; do cp "$SRC/assets/runtime/$f" "$WORK/"; done
cp "$SRC/assets/besttime.txt" "$WORK/besttime.txt"

export XDG_RUNTIME_DIR=$TMP/xdg-runtime
mkdir -p "$XDG_RUNTIME_DIR"
chmod 0700 "$XDG_RUNTIME_DIR"
export SDL_AUDIODRIVER=dummy
unset QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR
unset QT_ENABLE_HIGHDPI_SCALING QT_FONT_DPI DISPLAY WAYLAND_DISPLAY

: >"$TMP/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$TMP/display" >"$TMP/xvfb.log" 2>&1 </dev/null &
XVFB_PID=$!
for _ in $(seq 200); do
    grep -q '^[0-9][0-9]*$' "$TMP/display" 2>/dev/null && break
    kill -0 "$XVFB_PID" 2>/dev/null || die "Xvfb exited at start"
    sleep 0.05
done
grep -q '^[0-9][0-9]*$' "$TMP/display" || die "Xvfb gave no display number within 10 s"
export DISPLAY=":$(head -n1 "$TMP/display")"

(cd "$WORK" && exec "$POTERIN") >"$TMP/game.log" 2>&1 </dev/null &
GAME_PID=$!

WINDOW=''
for _ in $(seq 300); do
    kill -0 "$GAME_PID" 2>/dev/null || die "the game exited before its window came up"
    WINDOW=$(xdo search --onlyvisible --name 'ぽてりん' 2>/dev/null | head -n1 || true)
    [[ -n $WINDOW ]] && break
    sleep 0.1
done
[[ -n $WINDOW ]] || die "the main window did not come up within 30 s"
sleep 3 # the first paint and whatever start-up leaves behind

# The sound device runs from start-up and rests once the game has been quiet
# for 10 s; its audio thread ("SDLAudio...") ends then. Idle is measured after
# that, as a player who leaves the window open sees it.
audio_thread() { grep -qs '^SDLAudio' /proc/"$GAME_PID"/task/*/comm; }
for _ in $(seq 150); do
    audio_thread || break
    sleep 0.1
done
audio_thread && echo "bench_idle: note: the audio thread still runs 18 s after start-up"

# --- measuring -----------------------------------------------------------------

# Prints "<utime+stime in clock ticks>" for the process.
process_ticks() {
    local stat rest
    stat=$(<"/proc/$GAME_PID/stat")
    rest=${stat##*) }
    local -a f
    read -ra f <<<"$rest"
    echo $((f[11] + f[12])) # fields 14 and 15 of the line
}

# Prints one line per thread: "<tid> <voluntary> <involuntary> <run ns> <name>".
thread_table() {
    local task tid name vol invol run
    for task in /proc/"$GAME_PID"/task/*; do
        tid=${task##*/}
        name=$(<"$task/comm") || continue
        read -r vol invol < <(awk '/^voluntary_ctxt_switches/ {v = $2}
                                   /^nonvoluntary_ctxt_switches/ {n = $2}
                                   END {print v, n}' "$task/status") || continue
        read -r run _ <"$task/schedstat" || run=0
        printf '%s %s %s %s %s\n' "$tid" "$vol" "$invol" "$run" "${name// /_}"
    done
}

# measure LABEL: samples over SECONDS_PER_PHASE and prints the figures. Sets
# CPU_PERCENT, WAKEUPS_PER_S and MAIN_WAKEUPS_PER_S (the main thread's).
measure() {
    local label=$1
    kill -0 "$GAME_PID" 2>/dev/null || die "the game is no longer running"
    local ticks0 ticks1 t0 t1
    thread_table >"$TMP/before"
    ticks0=$(process_ticks)
    t0=$(date +%s.%N)
    sleep "$SECONDS_PER_PHASE"
    ticks1=$(process_ticks)
    t1=$(date +%s.%N)
    thread_table >"$TMP/after"
    local elapsed
    elapsed=$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f", b - a}')

    echo "== $label: ${elapsed} s, load average $(cut -d' ' -f1-3 /proc/loadavg)"
    printf '   %-8s %-18s %12s %12s %12s\n' tid thread "wake-ups/s" "preempt/s" "cpu ms"
    awk -v secs="$elapsed" -v pid="$GAME_PID" '
        FNR == NR { vol[$1] = $2; inv[$1] = $3; run[$1] = $4; next }
        {
            dv = $2 - vol[$1]; di = $3 - inv[$1]; dr = $4 - run[$1]
            if (!($1 in vol)) note = " (new)"; else note = ""
            printf "   %-8s %-18s %12.2f %12.2f %12.2f%s\n", $1, $5, dv / secs, di / secs, dr / 1e6, note
            sv += dv; si += di; sr += dr
            if ($1 == pid) main = dv
        }
        END {
            printf "   %-8s %-18s %12.2f %12.2f %12.2f\n", "", "all threads", sv / secs, si / secs, sr / 1e6
            printf "WAKEUPS %.2f\nMAIN %.2f\nRUNNS %.0f\n", sv / secs, main / secs, sr > "/dev/stderr"
        }' "$TMP/before" "$TMP/after" 2>"$TMP/sums"
    local gone
    gone=$(awk 'FNR == NR { seen[$1] = 1; next } !($1 in seen) { printf " %s(%s)", $1, $5 }' \
        "$TMP/after" "$TMP/before")
    [[ -n $gone ]] && echo "   threads that ended during the phase (not counted):$gone"

    WAKEUPS_PER_S=$(awk '/^WAKEUPS/ {print $2}' "$TMP/sums")
    MAIN_WAKEUPS_PER_S=$(awk '/^MAIN/ {print $2}' "$TMP/sums")
    local run_ns
    run_ns=$(awk '/^RUNNS/ {print $2}' "$TMP/sums")
    # The threads' scheduler run time (nanoseconds) is the figure: clock ticks
    # come in steps of 1/CLK_TCK s, a third of a per cent over a 3 s phase.
    local cpu_ticks
    cpu_ticks=$(awk -v d=$((ticks1 - ticks0)) -v hz="$CLK_TCK" -v s="$elapsed" \
        'BEGIN {printf "%.3f", d / hz / s * 100}')
    CPU_PERCENT=$(awk -v ns="$run_ns" -v s="$elapsed" 'BEGIN {printf "%.3f", ns / 1e9 / s * 100}')
    echo "   CPU: scheduler run time of the threads ${CPU_PERCENT} % of one core" \
        "($((ticks1 - ticks0)) clock ticks of 1/$CLK_TCK s of utime+stime: ${cpu_ticks} %)"
    echo "   wake-ups (voluntary context switches, all threads): ${WAKEUPS_PER_S} per second"
}

echo "bench_idle: game pid $GAME_PID on $DISPLAY, ${SECONDS_PER_PHASE} s per phase"
echo

measure "(a) idle, no game running"
IDLE_CPU=$CPU_PERCENT
IDLE_WAKEUPS=$WAKEUPS_PER_S
IDLE_MAIN=$MAIN_WAKEUPS_PER_S
echo

# The window's origin on the screen; without a window manager it is the client
# origin of the top-level window, whose menu bar comes first.
GEOMETRY=$(xdo getwindowgeometry "$WINDOW")
read -r WIN_X WIN_Y < <(sed -n 's/.*Position: \([0-9-]*\),\([0-9-]*\).*/\1 \2/p' <<<"$GEOMETRY")
WIN_H=$(sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p' <<<"$GEOMETRY")
[[ -n ${WIN_X:-} && -n ${WIN_Y:-} ]] || die "could not read the window's position: $GEOMETRY"
MENU_H=18
if [[ -n ${WIN_H:-} ]] && ((WIN_H > CLIENT_H && WIN_H - CLIENT_H < 60)); then
    MENU_H=$((WIN_H - CLIENT_H))
fi
CLICK_X=$((WIN_X + START_BUTTON_X))
CLICK_Y=$((WIN_Y + MENU_H + START_BUTTON_Y))
echo "clicking はじめ at $CLICK_X,$CLICK_Y (window at $WIN_X,$WIN_Y, menu bar $MENU_H px);" \
    "waiting ${COUNTDOWN_WAIT} s for the countdown"
xdo mousemove --sync "$CLICK_X" "$CLICK_Y" click 1
sleep "$COUNTDOWN_WAIT"
echo

measure "(b) during play (blinking, stopwatch display)"
PLAY_CPU=$CPU_PERCENT
PLAY_WAKEUPS=$WAKEUPS_PER_S
PLAY_MAIN=$MAIN_WAKEUPS_PER_S
echo

echo "Summary (${SECONDS_PER_PHASE} s per phase)"
printf '  %-26s %10s %14s %18s\n' phase "CPU %" "wake-ups/s" "main thread /s"
printf '  %-26s %10s %14s %18s\n' "(a) idle, no game" "$IDLE_CPU" "$IDLE_WAKEUPS" "$IDLE_MAIN"
printf '  %-26s %10s %14s %18s\n' "(b) during play" "$PLAY_CPU" "$PLAY_WAKEUPS" "$PLAY_MAIN"
echo "  goal (a): no timer wakes the process while no game runs (wake-ups near 0 per second)"
echo "  goal (b): at most ${CPU_GOAL_PERCENT} % of one core during play" \
    "-- $(awk -v c="$PLAY_CPU" -v g="$CPU_GOAL_PERCENT" 'BEGIN {print (c <= g) ? "within the goal" : "ABOVE the goal"}')"
# Play blinks an apple every 200 ms: the main thread wakes at least 5 times a second.
if awk -v n="$PLAY_MAIN" 'BEGIN {exit !(n < 4)}'; then
    echo "  note: the main thread woke less than 4 times a second in (b): the click may have missed はじめ"
fi
