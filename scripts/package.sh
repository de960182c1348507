#!/usr/bin/env bash
# Installs what is missing and builds the Debian package in build-package/,
# compiled with Debian's build flags (see configure_package in common.sh).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${game_packages[@]}" "${package_packages[@]}"
configure_package "$top/build-package"
cmake --build "$top/build-package" -j "$(nproc)"
(cd "$top/build-package" && cpack -G DEB)
