#!/usr/bin/env bash
# What Qt Charts would cost the game, beside a chart painted with QPainter
# (README.md in this folder, "Charts: Qt Charts or QPainter").
#
#   bash tests/bench/bench_charts.sh <bench_startup> <poterin> <minimal_window> <source dir> <rounds> <chart_window>...
#
# 1. Start-up time and peak RSS of each chart window (chart_window.cpp) and of
#    the game, in the same rounds, each against minimal_window (bench_startup).
# 2. The shared libraries each has mapped once its window is up, counted, and
#    those minimal_window does not map, by name.
# Prints figures; exits non-zero only when it could not measure.
set -euo pipefail
(($# >= 6)) || { sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
BENCH_STARTUP=$1 POTERIN=$2 MINIMAL=$3 SRC=$4 ROUNDS=$5
shift 5
WINDOWS=("$@")

env -u DISPLAY "$BENCH_STARTUP" "$POTERIN" "$MINIMAL" "$SRC" "$ROUNDS" "${WINDOWS[@]}"

command -v Xvfb >/dev/null && command -v xdotool >/dev/null ||
    { echo "bench_charts: needs Xvfb and xdotool for the libraries" >&2; exit 1; }
TMP=$(mktemp -d)
XVFB=
cleanup() {
    [[ -n $XVFB ]] && kill "$XVFB" 2>/dev/null && wait "$XVFB" 2>/dev/null
    rm -rf "$TMP"
}
trap cleanup EXIT
mkdir -m 700 "$TMP/xdg"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -noreset -nolisten tcp 3>"$TMP/display" 2>/dev/null &
XVFB=$!
for _ in $(seq 100); do [[ -s $TMP/display ]] && break; sleep 0.1; done
[[ -s $TMP/display ]] || { echo "bench_charts: Xvfb gave no display" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$TMP/display") XDG_RUNTIME_DIR=$TMP/xdg
unset QT_QPA_PLATFORM QT_SCALE_FACTOR

# libraries PROGRAM: the shared libraries the program maps once its window is up.
libraries() {
    "$1" >/dev/null 2>&1 &
    local pid=$!
    if ! timeout 30 xdotool search --sync --onlyvisible --pid "$pid" >/dev/null; then
        kill "$pid"
        echo "bench_charts: $1 showed no window" >&2
        exit 1
    fi
    awk '$6 ~ /\.so/ { n = split($6, p, "/"); print p[n] }' "/proc/$pid/maps" | sort -u
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

echo
echo "shared libraries mapped once the window is up:"
libraries "$MINIMAL" >"$TMP/minimal"
printf '  %-24s %3d\n' "$(basename "$MINIMAL")" "$(wc -l <"$TMP/minimal")"
for window in "${WINDOWS[@]}"; do
    libraries "$window" >"$TMP/window"
    more=$(comm -13 "$TMP/minimal" "$TMP/window" | tr '\n' ' ')
    printf '  %-24s %3d   beyond minimal_window: %s\n' "$(basename "$window")" \
        "$(wc -l <"$TMP/window")" "${more:-none}"
done
