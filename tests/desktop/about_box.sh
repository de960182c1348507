#!/usr/bin/env bash
# The About box under a window manager: framed, centred with its frame at its
# first showing, modal, and not resizable.
#
# Modal: the window manager is told so (_NET_WM_STATE_MODAL, transient for a
# window of the game) and keeps it so: a click on the main window's title bar
# leaves the About box above the main window and the input focus in the box,
# and a click on おしまい does nothing while the box is up.
#
# Not resizable: its size hints fix it at 298 x 213, its Motif hints offer
# the window manager no resizing (no resize function, no resize handles), the
# window manager lists no resize or maximise action for it, and asking the
# window manager for another size (wmctrl -e, xdotool windowsize, Alt and a
# right-button drag on the box as openbox's players resize, maximising, full
# screen) leaves
# its client area at 298 x 213.
#
# Return then closes it; おしまい ends the game with code 0.
#
# usage: about_box.sh <poterin executable> <source dir>
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

readonly ABOUT_W=298 ABOUT_H=213

e2e_copy_all
e2e_start_game
e2e_wait_main_window
e2e_open_about_box
about=$ABOUT_WID

# --- framed and centred -------------------------------------------------------------
desk_frame "$about"
((FRAME_WID != about)) || e2e_fail "the About box has no frame: the window manager did not take it"
desk_expect_centred "$about" "the About box"
e2e_geometry "$about"
e2e_log "About box at ${WIN_X},${WIN_Y} size ${WIN_W}x${WIN_H}, frame ${FRAME_W}x${FRAME_H}"
((WIN_W == ABOUT_W && WIN_H == ABOUT_H)) || e2e_fail "the About box's client area is ${WIN_W}x${WIN_H}, expected ${ABOUT_W}x${ABOUT_H}"

# --- modal ------------------------------------------------------------------------
state=$(desk_prop "$about" _NET_WM_STATE)
transient=$(xprop -id "$about" WM_TRANSIENT_FOR | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p')
e2e_log "_NET_WM_STATE: $state; transient for: ${transient:-none}"
[[ $state == *_NET_WM_STATE_MODAL* ]] || e2e_fail "the About box does not tell the window manager it is modal (_NET_WM_STATE: $state)"
if [[ -z $transient ]] || ((transient == about)); then e2e_fail "the About box is transient for no window"; fi
# For the main window or for the game's group leader (all of the game's windows).
leader=$(xprop -id "$MAIN_WID" WM_CLIENT_LEADER | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p')
if ((transient != MAIN_WID)) && [[ $transient != "$leader" ]]; then
    e2e_fail "the About box is transient for window $transient: neither the main window nor the game's leader ${leader:-(none)}"
fi

# A click on the main window's title bar: the window manager raises the main
# window, but keeps its modal box above it and the focus in the box.
desk_frame "$MAIN_WID"
e2e_click_screen $((FRAME_X + FRAME_W / 4)) $((FRAME_Y + (MAIN_Y - FRAME_Y) / 2))
desk_sync_wm
desk_above "$about" "$MAIN_WID" || e2e_fail "a click on the main window's title bar brought the main window above the About box"
focus=$(desk_focus)
[[ $focus == "$about" ]] || e2e_fail "after a click on the main window's title bar the focus is on window $focus, not in the About box"

e2e_expect_modal "$about" || e2e_fail "the About box covers おしまい: its modality cannot be checked by a click"

# --- not resizable: what the window manager is asked to do -------------------------
# expect_size HOW: the About box's client area is still 298 x 213.
expect_size() {
    desk_sync_wm
    e2e_geometry "$about"
    e2e_log "after $1: ${WIN_W}x${WIN_H}"
    ((WIN_W == ABOUT_W && WIN_H == ABOUT_H)) || e2e_fail "$1 resized the About box to ${WIN_W}x${WIN_H}"
}
timeout 10 wmctrl -i -r "$about" -e 0,-1,-1,$((ABOUT_W + 200)),$((ABOUT_H + 150)) || true
expect_size "wmctrl -e (_NET_MOVERESIZE_WINDOW)"
e2e_xdo windowsize "$about" $((ABOUT_W + 200)) $((ABOUT_H + 150)) || true
expect_size "xdotool windowsize (a configure request)"
timeout 10 wmctrl -i -r "$about" -b add,maximized_vert,maximized_horz || true
expect_size "maximising"
desk_frame "$about"
corner_x=$((FRAME_X + FRAME_W - 6)) corner_y=$((FRAME_Y + FRAME_H - 6))
e2e_move_pointer "$corner_x" "$corner_y"
e2e_xdo keydown alt mousedown 3 sleep 0.2 mousemove $((corner_x + 60)) $((corner_y + 40)) sleep 0.1 \
    mousemove $((corner_x + 150)) $((corner_y + 100)) sleep 0.2 mouseup 3 keyup alt
expect_size "Alt and a right-button drag"
timeout 10 wmctrl -i -r "$about" -b add,fullscreen || true
expect_size "full screen"
e2e_shot after-resize-attempts

# --- not resizable: what the window manager is told ---------------------------------
hints=$(xprop -id "$about" WM_NORMAL_HINTS)
e2e_log "size hints: $(tr -s '\n\t' '  ' <<<"$hints")"
for bound in minimum maximum; do
    grep -q "$bound size: $ABOUT_W by $ABOUT_H" <<<"$hints" ||
        e2e_fail "the About box's size hints do not fix it at ${ABOUT_W}x${ABOUT_H} (no $bound size)"
done
actions=$(desk_prop "$about" _NET_WM_ALLOWED_ACTIONS)
e2e_log "the window manager allows: $actions"
[[ $actions == *_NET_WM_ACTION_CLOSE* ]] || e2e_fail "the window manager offers no close action for the About box"
[[ $actions != *_NET_WM_ACTION_RESIZE* && $actions != *_NET_WM_ACTION_MAXIMIZE* ]] ||
    e2e_fail "the window manager offers to resize or maximise the About box: $actions"
e2e_expect_fixed_frame "$about" "the About box"

e2e_key "$about" Return
e2e_wait_gone "$about"
e2e_expect_running "after the About box was closed"
# shellcheck disable=SC2086
e2e_click_control $E2E_QUIT_RECT
e2e_expect_exit 0
e2e_pass
