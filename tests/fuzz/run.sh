#!/usr/bin/env bash
# Builds the best-time fuzz target with clang and runs it; not part of CI.
#
# usage: tests/fuzz/run.sh [runs] [libFuzzer options...]
#   runs  executions to make in all (default 10000000)
# BUILD_DIR names the build folder; without it a new temporary folder is used.
# JOBS splits the runs over that many processes at once (default 1); their logs
# are BUILD_DIR/fuzz-N.log.
# The corpus grows in BUILD_DIR/corpus, starting from the starter table, and a
# crashing input is left in BUILD_DIR as crash-*. Exits non-zero on any crash.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
runs="${1:-10000000}"
[[ $# -gt 0 ]] && shift
jobs="${JOBS:-1}"
build="${BUILD_DIR:-$(mktemp -d -t besttimes-fuzz.XXXXXX)}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc)"

mkdir -p "$build/corpus"
cp "$here/../../assets/besttime.txt" "$build/corpus/starter-table"

options=(-dict="$here/besttimes.dict" -artifact_prefix="$build/" -print_final_stats=1)
echo "fuzzing in $build: $runs runs in $jobs process(es)"
if [[ $jobs -le 1 ]]; then
    "$build/besttimes_fuzz" -runs="$runs" "${options[@]}" "$@" "$build/corpus"
    exit
fi

# Each process makes its share of the runs; the shares add up to the total.
cd "$build"
rm -f fuzz-*.log
"$build/besttimes_fuzz" -jobs="$jobs" -workers="$jobs" -runs=$(((runs + jobs - 1) / jobs)) \
    "${options[@]}" "$@" "$build/corpus" >/dev/null 2>&1 || true
status=0
total=0
for log in fuzz-*.log; do
    done_line=$(grep -E '^Done [0-9]+ runs' "$log" || true)
    if [[ -z $done_line ]] || grep -qE 'ERROR|deadly signal|property broken' "$log"; then
        echo "$log: the process did not finish cleanly" >&2
        status=1
    fi
    echo "$log: ${done_line:-no result}"
    total=$((total + $(grep -oE '^stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' || echo 0)))
done
echo "executions in all: $total"
exit "$status"
