#!/usr/bin/env bash
# The main window and the About box are drawn as designed, pixel for pixel as
# the pictures kept in tests/looks/, under the locale E2E_LANG names: a
# Japanese player's (where the faces have Japanese names and the desktop's
# default face is another), C.UTF-8, or none. Then おしまい ends the game with
# code 0.
#
# usage: look.sh <poterin executable> <source dir>
source "${E2E_LIB:-$(dirname "$0")/lib.sh}"
e2e_init "$@"

e2e_copy_all
e2e_start_game
e2e_wait_main_window

# Active, as a player has it: on a bare X server a click activates the window,
# here on the background left of the tree, where nothing answers a click.
e2e_click_client 4 300
e2e_expect_look "$MAIN_WID" main-window

e2e_open_about_box
e2e_expect_look "$ABOUT_WID" about-box
e2e_key "$ABOUT_WID" Return
e2e_wait_gone "$ABOUT_WID"

# shellcheck disable=SC2086
e2e_click_control $E2E_QUIT_RECT
e2e_expect_exit 0
e2e_pass
