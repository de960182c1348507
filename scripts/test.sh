#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test tier:
# the Debian package (built and checked unpacked), then unit, widget
# (offscreen) and end-to-end (a private Xvfb per test) through CTest.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${game_packages[@]}" "${test_packages[@]}"
build "$top/build-tests" -DPOTERIN_BUILD_TESTS=ON

bash "$top/tests/package/package_test.sh" "$top/build-tests" "$top"

cd "$top/build-tests"
ctest --output-on-failure -j "$(nproc)"
