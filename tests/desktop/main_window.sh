#!/usr/bin/env bash
# The main window on a desktop: the window manager frames it (a title bar above
# it, a border around it), and it comes up centred on the screen, its frame
# included, with its 842 x 615 client area below the menu bar; the window
# manager left its size alone. おしまい then ends the game with code 0.
#
# Centred: Qt places the frame's corner where the unframed window's corner
# would be centred, so the frame sticks out right and below by its own borders
# and title bar; each of the frame's gaps to the screen's edges may differ from
# the opposite one by at most the frame's thickness on those two sides. A
# window the window manager placed itself (openbox puts new windows at the
# top left) is far off that.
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
read -r screen_w screen_h <<<"$(e2e_xdo getdisplaygeometry)"
gap_left=$FRAME_X gap_right=$((screen_w - FRAME_X - FRAME_W))
gap_top=$FRAME_Y gap_bottom=$((screen_h - FRAME_Y - FRAME_H))
e2e_log "gaps to the screen's edges: left $gap_left, right $gap_right, top $gap_top, bottom $gap_bottom"
off_x=$((gap_left - gap_right)) off_y=$((gap_top - gap_bottom))
((${off_x#-} <= left + right + 1 && ${off_y#-} <= top + bottom + 1)) ||
    e2e_fail "the main window is not centred: its frame is $gap_left px from the left edge and $gap_right px from the right, $gap_top px from the top and $gap_bottom px from the bottom"

# --- the window still works: おしまい ends the game -------------------------------
# shellcheck disable=SC2086
e2e_click_control $E2E_QUIT_RECT
e2e_expect_exit 0
e2e_pass
