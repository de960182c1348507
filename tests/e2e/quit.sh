#!/usr/bin/env bash
# Ending the program from the main window without playing: each way ends it
# with code 0 and leaves the working directory as it was: besttime.txt
# untouched, no file added.
#
# usage: quit.sh <poterin executable> <source dir> <way>
#   way  button    a mouse click on the おしまい button
#        menu      the menu ぽてりん, then its third item おしまい, with the mouse
#        closebox  WM_DELETE_WINDOW sent to the main window, as a window
#                  manager's close box does (needs E2E_XCLOSE: the xclose tool)
#        wmclose   the window manager's close request for the window titled
#                  as the main window (wmctrl -c): only in a desktop session,
#                  E2E_LIB=tests/desktop/lib.sh
source "${E2E_LIB:-$(dirname "$0")/lib.sh}"
e2e_init "$@"
way=${E2E_ARGS[0]:?usage: $0 <poterin> <source dir> button|menu|closebox|wmclose}

e2e_copy_all
before=$(e2e_work_state)

e2e_start_game
e2e_wait_main_window

case "$way" in
button)
    e2e_click_control 752 72 75 25
    ;;
menu)
    e2e_open_first_menu
    e2e_shot menu-open
    # The menu hangs below its title at the window's left edge.
    ((POPUP_Y >= MAIN_Y + MENU_H - 2 && POPUP_Y <= MAIN_Y + MENU_H + 4 && POPUP_X <= MAIN_X + 8)) ||
        e2e_fail "the menu ぽてりん opened at ${POPUP_X},${POPUP_Y}, not below its title at the window's left edge"
    e2e_click_menu_item 3 4
    ;;
closebox)
    [[ -x "${E2E_XCLOSE:-}" ]] || e2e_fail "E2E_XCLOSE does not name the xclose tool: '${E2E_XCLOSE:-}'"
    "$E2E_XCLOSE" "$MAIN_WID" || e2e_fail "xclose could not ask window $MAIN_WID to close"
    ;;
wmclose)
    e2e__need wmctrl
    LC_ALL=C.UTF-8 timeout 10 wmctrl -F -c "$E2E_MAIN_TITLE" || e2e_fail "the window manager knows no window titled $E2E_MAIN_TITLE"
    ;;
*) e2e_fail "unknown way '$way'" ;;
esac

e2e_expect_exit 0
after=$(e2e_work_state)
[[ "$after" == "$before" ]] || e2e_fail "the working directory changed: before [$before], after [$after]"
e2e_pass
