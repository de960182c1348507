#!/usr/bin/env bash
# Installs what is missing, builds the game with its tests and benchmarks in
# build-tests/ and runs every test tier: unit, media, widget (offscreen),
# fuzz replays, end-to-end (a private Xvfb per test) and desktop (a window
# manager, a sound server, a Wayland session, an unprivileged player) through
# CTest; the Debian package (built with Debian's build flags in
# build-package/, checked with lintian and unpacked); and the unit, widget and
# media tests again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/. A skipped test fails the run.
#
# The sessions of the end-to-end and desktop tiers spend most of their time
# waiting on their X servers, window managers and sound servers, so the
# package and the sanitizer build are built beside them; the sanitizer tests
# run once both are done.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# Each step says when it starts, in seconds since the command began, so a
# slow run shows where its time went.
phase() { echo "== ${SECONDS}s: $*"; }

# run_ctest JOBS [sudo] [CTEST_ARG...]: runs CTest in the current build
# folder, JOBS tests at a time (through sudo if asked); a test that skipped
# fails the run, as every test has to run here.
run_ctest() {
    local log jobs=$1 ctest=(ctest)
    shift
    if [[ ${1:-} == sudo ]]; then
        ctest=(sudo ctest)
        shift
    fi
    log=$(mktemp)
    "${ctest[@]}" --output-on-failure -j "$jobs" "$@" | tee "$log"
    if grep -q '(Skipped)' "$log"; then
        echo "Some tests skipped; every test must run." >&2
        rm -f "$log"
        return 1
    fi
    rm -f "$log"
}

# run_tiers JOBS: every test of the current build folder. As root, all at
# once. A user who is not root runs them as themself, and then, through sudo,
# the cases only root can set up (label "root"), after which the build folder's
# files are theirs again.
run_tiers() {
    if ((!EUID)); then
        run_ctest "$1"
        return
    fi
    run_ctest "$1" -LE '^root$'
    local status=0
    run_ctest "$1" sudo -L '^root$' || status=$?
    sudo chown -R "$(id -u):$(id -g)" .
    return "$status"
}

# beside NAME COMMAND...: runs a step in the background, in a process group of
# its own, its output kept in build-tests/NAME.log until joined.
set -m
declare -A beside_pid=()
beside() {
    local name=$1
    shift
    "$@" >"$top/build-tests/$name.log" 2>&1 </dev/null &
    beside_pid[$name]=$!
}
# joined NAME: waits for a step started beside; shows its output when it failed.
joined() {
    local name=$1
    if ! wait "${beside_pid[$name]}"; then
        cat "$top/build-tests/$name.log" >&2
        echo "The step $name failed (its output is above)." >&2
        return 1
    fi
    phase "$name done"
}
# A step still running when the command stops (a tier failed) stops with it.
trap 'for pid in "${beside_pid[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done' EXIT

package_check() {
    configure_package "$top/build-package"
    bash "$top/tests/package/package_test.sh" "$top/build-package" "$top"
}

# Some cases need root (files given to another user, a device node): a user
# who is not root runs them through sudo, asked for here, before anything.
if ((EUID)) && ! sudo -v; then
    echo "The test command runs as root, or as a user who may use sudo: some tests need root." >&2
    exit 1
fi

phase "packages"
install_missing "${game_packages[@]}" "${package_packages[@]}" "${test_packages[@]}"
# The screenshots are taken under the Japanese locale too, as players run it.
ensure_locale ja_JP.UTF-8

# Built once from clean, the test builds take a file of sources at a time
# (CMake's unity build); the package is built a source at a time, as Debian
# builds it, so each source still compiles on its own.
phase "build-tests: the game, its tests and benchmarks"
build "$top/build-tests" -DPOTERIN_BUILD_TESTS=ON -DPOTERIN_BUILD_BENCH=ON -DCMAKE_UNITY_BUILD=ON

phase "beside the tiers: the Debian package, checked, and the sanitizer build"
beside package package_check
# The sanitizer tier: the unit, widget and media tests, instrumented; its tests
# carry their sanitizer options (see tests/CMakeLists.txt).
beside asan build "$top/build-asan" -DPOTERIN_BUILD_TESTS=ON -DPOTERIN_SANITIZE=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON

# Two tests a processor: a session mostly waits.
phase "build-tests: every tier"
cd "$top/build-tests"
run_tiers $((2 * $(nproc)))

joined package
joined asan
phase "build-asan: its tests"
cd "$top/build-asan"
run_tiers "$(nproc)"
phase "done"
