#!/usr/bin/env bash
# The second menu バージョン情報 holds one item that opens the About box titled
# バージョン情報, in a fixed dialog frame. The box is modal: while it is up, a click on おしまい in the
# main window does nothing. Return closes it and the game goes on; おしまい then
# ends the program with code 0.
#
# usage: about_box.sh <poterin executable> <source dir>
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

e2e_copy_all
e2e_start_game
e2e_wait_main_window

e2e_open_about_box
about=$ABOUT_WID
e2e_expect_fixed_frame "$about" "the About box"
e2e_expect_modal "$about" || e2e_fail "the About box covers おしまい: its modality cannot be checked by a click"

e2e_key "$about" Return
e2e_wait_gone "$about"
e2e_expect_running "after the About box was closed"
e2e_find_windows '' | grep -qx "$MAIN_WID" || e2e_fail "the main window is gone after the About box closed"

e2e_click_control 752 72 75 25
e2e_expect_exit 0
e2e_pass
