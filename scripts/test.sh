#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test tier:
# the Debian package (built and checked unpacked), then unit, widget
# (offscreen) and end-to-end (a private Xvfb per test) through CTest. When they
# pass, the unit, widget and media tests run again built with AddressSanitizer
# and UndefinedBehaviorSanitizer in build-asan/.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${game_packages[@]}" "${test_packages[@]}"
build "$top/build-tests" -DPOTERIN_BUILD_TESTS=ON

bash "$top/tests/package/package_test.sh" "$top/build-tests" "$top"

cd "$top/build-tests"
ctest --output-on-failure -j "$(nproc)"

# The sanitizer tier: the same unit, widget and media tests, instrumented. Its
# tests carry their sanitizer options (see tests/CMakeLists.txt).
build "$top/build-asan" -DPOTERIN_BUILD_TESTS=ON -DPOTERIN_SANITIZE=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPOTERIN_BUILD_BENCH=OFF

cd "$top/build-asan"
ctest --output-on-failure -j "$(nproc)"
