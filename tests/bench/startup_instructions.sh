#!/usr/bin/env bash
# Instructions of one start of the game, or of the yardstick, counted by
# callgrind: for each thread, and for the main thread up to its event loop,
# which is the work on the way to the first window. Unlike the start-up
# benchmark's times the counts do not change with the machine's load, but
# they are blind to waiting (for the X server, the disk) and to what other
# threads do at the same time.
#
#   startup_instructions.sh <program> <source dir> [window name]
#
# Starts a private Xvfb, runs the program under valgrind in a fresh working
# folder holding the runtime files and the starter best-time table, ends it
# 3 s after its window shows and prints the counts. The window is found by the
# game's title unless a name is given (minimal_window for the yardstick).
# Needs valgrind, Xvfb and xdotool. Not a test.
set -euo pipefail

[[ $# -ge 2 && $# -le 3 ]] || {
    echo "usage: $0 <program> <source dir> [window name]" >&2
    exit 2
}
program=$(realpath "$1")
src=$(realpath "$2")
window=${3:-ぽてりん＜Ver　1.00＞}
for tool in valgrind callgrind_annotate Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is missing" >&2; exit 1; }
done

tmp=$(mktemp -d)
xvfb_pid='' run_pid=''
cleanup() {
    local pid
    for pid in $run_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    done
    rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -m 700 "$tmp/runtime"
mkdir "$tmp/work" "$tmp/out"
cp "$src/assets/besttime.txt" "$src"/assets/runtime/{kago.bmp,kagored.bmp,Tyarin.wav} "$tmp/work/"

: >"$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp -noreset 3>"$tmp/display" \
    >/dev/null 2>&1 </dev/null &
xvfb_pid=$!
for _ in $(seq 200); do
    grep -q '^[0-9][0-9]*$' "$tmp/display" && break
    kill -0 "$xvfb_pid" 2>/dev/null || { echo "$0: Xvfb did not start" >&2; exit 1; }
    sleep 0.05
done
export DISPLAY=":$(head -n1 "$tmp/display")" SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR=$tmp/runtime
unset QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR

(cd "$tmp/work" && exec valgrind --tool=callgrind --separate-threads=yes \
    --callgrind-out-file="$tmp/out/callgrind.out" "$program") >"$tmp/valgrind.log" 2>&1 &
run_pid=$!
timeout 300 xdotool search --sync --onlyvisible --name "^${window}\$" >/dev/null ||
    { cat "$tmp/valgrind.log" >&2; echo "$0: no window '$window' within 300 s" >&2; exit 1; }
# The first paint and whatever the start-up left for the event loop.
sleep 3
kill -TERM "$run_pid"
wait "$run_pid" 2>/dev/null || true
run_pid=''

# One file for each thread: callgrind.out-01 is the main thread's.
count() { sed -n 's/^summary: //p' "$1" | head -n1; }
main=$tmp/out/callgrind.out-01
[[ -f $main ]] || { cat "$tmp/valgrind.log" >&2; echo "$0: callgrind wrote no counts" >&2; exit 1; }
loop=$(callgrind_annotate --inclusive=yes "$main" 2>/dev/null |
    awk '/QCoreApplication::exec\(\)/ && !found { gsub(",", "", $1); print $1; found = 1 }')
total=0
for file in "$tmp"/out/callgrind.out-*; do
    n=$(count "$file")
    total=$((total + n))
    printf 'thread %-3s %13d instructions\n' "${file##*-}" "$n"
done
printf 'all threads %12d instructions\n' "$total"
printf 'main thread up to its event loop %d instructions\n' "$(($(count "$main") - ${loop:-0}))"
