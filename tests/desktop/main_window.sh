#!/usr/bin/env bash
# The main window on a desktop: the window manager frames it (a title bar above
# it, a border around it), and it comes up centred on the screen, its frame
# included, with its 842 x 615 client area below the menu bar; the window
# manager left its size alone. おしまい then ends the game with code 0.
#
# Centred: the frame, title bar and borders included, as a player sees the
# window; its gaps to opposite edges of the screen differ by at most a pixel.
#
# usage: main_window.sh <poterin executable> <source dir>
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

e2e_copy_all
e2e_start_game
e2e_wait_main_window
e2e_shot main-window

# --- framed ------------------------------------------------------------------
desk_frame "$MAIN_WID"
extents=$(desk_prop "$MAIN_WID" _NET_FRAME_EXTENTS)
IFS=', ' read -r left right top bottom <<<"$extents"
e2e_log "frame $FRAME_WID at ${FRAME_X},${FRAME_Y} size ${FRAME_W}x${FRAME_H}; extents left, right, top, bottom: $extents"
((FRAME_WID != MAIN_WID)) || e2e_fail "the main window has no frame: the window manager did not take it"
[[ $left =~ ^[0-9]+$ && $right =~ ^[0-9]+$ && $top =~ ^[0-9]+$ && $bottom =~ ^[0-9]+$ ]] ||
    e2e_fail "the window manager gave the main window no frame extents: '$extents'"
((top >= 10)) || e2e_fail "the main window's frame has no title bar (its top is $top px)"
((FRAME_W == MAIN_W + left + right && FRAME_H == MAIN_H + top + bottom)) ||
    e2e_fail "the frame (${FRAME_W}x${FRAME_H}) is not the window (${MAIN_W}x${MAIN_H}) with its extents around it"
((MAIN_X == FRAME_X + left && MAIN_Y == FRAME_Y + top)) ||
    e2e_fail "the window at ${MAIN_X},${MAIN_Y} does not sit inside its frame at ${FRAME_X},${FRAME_Y}"

# --- size ----------------------------------------------------------------------
((MAIN_W == E2E_CLIENT_W)) || e2e_fail "the main window is $MAIN_W px wide, expected $E2E_CLIENT_W"
((MENU_H >= 15 && MENU_H <= 40)) ||
    e2e_fail "the main window is $MAIN_H px high: that leaves $MENU_H px for the menu bar above a $E2E_CLIENT_H px client area"
hints=$(xprop -id "$MAIN_WID" WM_NORMAL_HINTS)
e2e_log "size hints: $(tr -s '\n\t' '  ' <<<"$hints")"

# --- place ---------------------------------------------------------------------
desk_expect_centred "$MAIN_WID" "the main window"

# --- the window still works: おしまい ends the game -------------------------------
# shellcheck disable=SC2086
e2e_click_control $E2E_QUIT_RECT
e2e_expect_exit 0
e2e_pass
