#!/usr/bin/env bash
# Installs what is missing, builds the game, prepares the play folder and starts
# the game there. The player's best times are never overwritten.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${game_packages[@]}"
build "$top/build" -DPOTERIN_BUILD_TESTS=OFF

play="${XDG_DATA_HOME:-$HOME/.local/share}/poterin"
mkdir -p "$play"
for file in "$top"/assets/runtime/kago.bmp "$top"/assets/runtime/kagored.bmp \
            "$top"/assets/runtime/Tyarin.wav "$top"/assets/besttime.txt; do
    [ -e "$play/$(basename "$file")" ] || cp "$file" "$play/"
done

cd "$play"
exec "$top/build/poterin"
