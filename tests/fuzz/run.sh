#!/usr/bin/env bash
# Builds one fuzz target with clang and runs it; not part of CI.
#
# usage: tests/fuzz/run.sh [harness] [runs] [libFuzzer options...]
#   harness  the target to run, NAME for NAME_fuzz.cpp here: besttimes (the
#            default), picture or wave
#   runs     executions to make in all (default 10000000)
# BUILD_DIR names the build folder; without it a new temporary folder is used.
# JOBS splits the runs over that many processes at once (default 1); their logs
# are BUILD_DIR/fuzz-N.log.
# The corpus grows in BUILD_DIR/corpus-HARNESS, starting from the files in
# seeds/HARNESS/ here; HARNESS.dict here, if there is one, is the dictionary,
# and HARNESS.options holds further libFuzzer options, one to a line.
# A crashing input is left in BUILD_DIR as HARNESS-crash-*. Exits non-zero on
# any crash.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
harness=besttimes
if [[ $# -gt 0 && ! $1 =~ ^[0-9]+$ ]]; then
    if [[ ! -f "$here/$1_fuzz.cpp" ]]; then
        names=("$here"/*_fuzz.cpp)
        names=("${names[@]##*/}")
        echo "no fuzz target $1; there are: ${names[*]%_fuzz.cpp}" >&2
        exit 2
    fi
    harness=$1
    shift
fi
runs="${1:-10000000}"
[[ $# -gt 0 ]] && shift
jobs="${JOBS:-1}"
build="${BUILD_DIR:-$(mktemp -d -t "$harness-fuzz.XXXXXX")}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"
target="$build/${harness}_fuzz"

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target "${harness}_fuzz" -j "$(nproc)"

corpus="$build/corpus-$harness"
mkdir -p "$corpus"
if [[ -d "$here/seeds/$harness" ]]; then
    cp -L "$here/seeds/$harness"/* "$corpus/"
fi

options=(-artifact_prefix="$build/$harness-" -print_final_stats=1)
if [[ -f "$here/$harness.dict" ]]; then
    options+=(-dict="$here/$harness.dict")
fi
if [[ -f "$here/$harness.options" ]]; then
    mapfile -t more < <(grep -vE '^(#|$)' "$here/$harness.options")
    options+=("${more[@]}")
fi
echo "fuzzing $harness in $build: $runs runs in $jobs process(es)"
if [[ $jobs -le 1 ]]; then
    "$target" -runs="$runs" "${options[@]}" "$@" "$corpus"
    exit
fi

# Each process makes its share of the runs; the shares add up to the total.
cd "$build"
rm -f fuzz-*.log
"$target" -jobs="$jobs" -workers="$jobs" -runs=$(((runs + jobs - 1) / jobs)) \
    "${options[@]}" "$@" "$corpus" >/dev/null 2>&1 || true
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
