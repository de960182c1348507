#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it through the build's
# launcher (build/launcher/poterin: the installed launcher's script, for the
# build's game and the source's files), which prepares the play folder and
# starts the game there. The player's best times are never overwritten.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${game_packages[@]}"
build "$top/build" -DPOTERIN_BUILD_TESTS=OFF

exec "$top/build/launcher/poterin"
