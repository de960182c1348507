#!/usr/bin/env bash
# The practice record's window on a desktop, rows of one session: the menu
# item 練習の記録 (third of the four items of the menu ぽてりん) opens the window
# 練習の記録 above the main window (its modality is the widget tier's). Esc
# closes it; opened again, its close box (the window manager's close request)
# closes it. The main window then looks as designed, and
# おしまい ends the game with code 0.
#
# usage: record_window.sh <poterin executable> <source dir>
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e__need wmctrl

e2e_copy_all
e2e_start_game
e2e_wait_main_window

# open_record WHEN: opens the window from the menu with the mouse; sets RECORD_WID.
open_record() {
    e2e_open_first_menu
    e2e_click_menu_item 2 4
    e2e_wait_window '^練習の記録$'
    RECORD_WID=$E2E_WID
    e2e_settle "$RECORD_WID"
    desk_sync_wm
    desk_above "$RECORD_WID" "$MAIN_WID" || e2e_fail "$1 the record window is not above the main window"
    e2e_log "$1 the menu item opened the record window $RECORD_WID"
}

open_record "first:"
e2e_shot record-window
e2e_key "$RECORD_WID" Escape
e2e_wait_gone "$RECORD_WID"
e2e_expect_running "after Esc closed the record window"
e2e_log "Esc closed the record window"

open_record "again:"
e2e_xdo windowactivate --sync "$RECORD_WID" >/dev/null 2>&1 || true
wmctrl -i -c "$RECORD_WID" || e2e_fail "wmctrl could not ask the window manager to close the record window"
e2e_wait_gone "$RECORD_WID"
e2e_expect_running "after the close box closed the record window"
e2e_log "the close box closed the record window"

e2e_back_from_dialog
e2e_expect_look "$MAIN_WID" main-window
e2e_click_control 752 72 75 25
e2e_expect_exit 0
e2e_pass
