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

# Open the first menu with the mouse, step to the second one with the Right key
# (its title's place depends on the font), and pick its only item with the mouse.
e2e_open_first_menu
first_popup=$POPUP_WID first_popup_x=$POPUP_X
e2e_key "$MAIN_WID" Right
deadline=$(($(date +%s) + 5))
while :; do
    e2e_wait_popup
    [[ $POPUP_WID != "$first_popup" && $POPUP_X -gt $first_popup_x ]] && break
    (($(date +%s) <= deadline)) || e2e_fail "Right did not move from the menu ぽてりん to the menu バージョン情報"
    sleep 0.1
done
e2e_settle 0.3
e2e_shot version-menu
e2e_click_menu_item 0 1

e2e_wait_window '^バージョン情報$'
about=$E2E_WID
e2e_settle
e2e_shot about-box
e2e_expect_fixed_frame "$about" "the About box"
e2e_geometry "$about"
read -r qx qy <<<"$(e2e_client_to_screen $((752 + 37)) $((72 + 12)))"
if ((qx >= WIN_X && qx < WIN_X + WIN_W && qy >= WIN_Y && qy < WIN_Y + WIN_H)); then
    e2e_log "the About box covers おしまい; its modality is not checked by a click"
else
    e2e_click_screen "$qx" "$qy"
    sleep 1
    e2e_expect_running "a click on おしまい went through while the modal About box was up"
    e2e_find_windows '' | grep -qx "$about" || e2e_fail "the About box closed on a click in the main window"
fi

e2e_key "$about" Return
e2e_wait_gone "$about"
e2e_expect_running "after the About box was closed"
e2e_find_windows '' | grep -qx "$MAIN_WID" || e2e_fail "the main window is gone after the About box closed"

e2e_click_control 752 72 75 25
e2e_expect_exit 0
e2e_pass
