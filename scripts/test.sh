#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test tier:
# unit, widget (offscreen) and end-to-end (a private Xvfb per test), then
# builds the Debian package and checks it unpacked.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${game_packages[@]}" "${test_packages[@]}"
build "$top/build-tests" -DPOTERIN_BUILD_TESTS=ON

cd "$top/build-tests"
ctest --output-on-failure -j "$(nproc)"
bash "$top/tests/package/package_test.sh" "$top/build-tests" "$top"
