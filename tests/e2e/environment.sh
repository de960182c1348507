#!/usr/bin/env bash
# The font configuration is read on a thread of its own while the application
# object is made, and that reading reads the environment. Nothing may change
# the environment meanwhile: not the game, and not Qt's plugins, which run
# while the object is made. Qt's X11 plugin takes a launcher's startup id
# (DESKTOP_STARTUP_ID) out of the environment there, so the game is started
# with one, as from a desktop's menu. (The desktop tier's Wayland cases watch
# the same under XWayland and Wayland.)
#
# usage: environment.sh <poterin executable> <source dir>
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

e2e_copy_all
e2e_watch_environment
# Only the game gets the watch: env starts it.
E2E_GAME_EXEC=(exec env "${E2E_ENV_WATCH[@]}" "DESKTOP_STARTUP_ID=poterin-e2e-$$_TIME1")
e2e_start_game
e2e_wait_main_window
e2e_expect_environment_kept
e2e_click_control 752 72 75 25
e2e_expect_exit 0
e2e_pass
