#!/usr/bin/env bash
# Installs what is missing, builds the game with its tests and benchmarks in
# build-tests/ and runs every test tier: the Debian package (built with
# Debian's build flags in build-package/, checked with lintian and unpacked),
# then unit, widget (offscreen), end-to-end (a private Xvfb per test) and
# desktop (a window manager, a sound server, a Wayland session, an
# unprivileged player) through CTest. When they pass, the unit, widget and
# media tests run again built with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/. A skipped test fails the run.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# Each step says when it starts, in seconds since the command began, so a
# slow run shows where its time went.
phase() { echo "== ${SECONDS}s: $*"; }

phase "packages"
install_missing "${game_packages[@]}" "${package_packages[@]}" "${test_packages[@]}"
# The screenshots are taken under the Japanese locale too, as players run it.
ensure_locale ja_JP.UTF-8
phase "build-tests: the game, its tests and benchmarks"
build "$top/build-tests" -DPOTERIN_BUILD_TESTS=ON -DPOTERIN_BUILD_BENCH=ON

phase "build-package: the Debian package, checked"
configure_package "$top/build-package"
bash "$top/tests/package/package_test.sh" "$top/build-package" "$top"

# Runs CTest in the current build folder; a test that skipped fails the run,
# as every test has to run here.
run_ctest() {
    local log
    log=$(mktemp)
    ctest --output-on-failure -j "$(nproc)" | tee "$log"
    if grep -q '(Skipped)' "$log"; then
        echo "Some tests skipped; every test must run." >&2
        rm -f "$log"
        return 1
    fi
    rm -f "$log"
}

phase "build-tests: every tier"
cd "$top/build-tests"
run_ctest

# The sanitizer tier: the same unit, widget and media tests, instrumented. Its
# tests carry their sanitizer options (see tests/CMakeLists.txt).
phase "build-asan: the sanitizer build"
build "$top/build-asan" -DPOTERIN_BUILD_TESTS=ON -DPOTERIN_SANITIZE=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo

phase "build-asan: its tests"
cd "$top/build-asan"
run_ctest
phase "done"
