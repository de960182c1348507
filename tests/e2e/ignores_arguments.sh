#!/usr/bin/env bash
# The program takes no command-line arguments, Qt's own options included:
# started with -platform offscreen, a window geometry, a title, right-to-left
# layout and a style, it still opens its main window on the X display, centred,
# 842 px wide, under its own title, with the menu ぽてりん at the left.
#
# usage: ignores_arguments.sh <poterin executable> <source dir>
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

e2e_copy_all
e2e_start_game -platform offscreen -geometry 300x200+0+0 -qwindowtitle other -reverse \
    -style windows -name other
e2e_wait_main_window
e2e_shot main-window

[[ $MAIN_W -eq $E2E_CLIENT_W ]] || e2e_fail "main window is $MAIN_W px wide, expected $E2E_CLIENT_W"
want_x=$(((1280 - MAIN_W) / 2)) want_y=$(((1024 - MAIN_H) / 2))
((MAIN_X >= want_x - 1 && MAIN_X <= want_x + 1 && MAIN_Y >= want_y - 1 && MAIN_Y <= want_y + 1)) ||
    e2e_fail "main window at ${MAIN_X},${MAIN_Y}; centred would be ${want_x},${want_y}"
e2e_open_first_menu
((POPUP_X <= MAIN_X + 8)) ||
    e2e_fail "the menu ぽてりん opened at x ${POPUP_X}, not at the window's left edge ${MAIN_X}: right-to-left layout"
e2e_key "$POPUP_WID" Escape
e2e_click_control 752 72 75 25
e2e_expect_exit 0
e2e_pass
