#!/usr/bin/env bash
# The windows come up centred, their frames included, at every scale a
# desktop offers: Qt's scale factor 1, 1.25, 1.5, 1.75 and 2, and the X
# resource Xft.dpi at 120 and 144 (as a desktop's font settings set it). Each
# row starts the game afresh in one session (a 2560 x 1600 screen, so the
# window fits at twice its size): the main window's frame, and the About box's
# opened from the menu, stand within 2 px of the screen's middle (the gaps to
# opposite edges differ by at most 2 px). The game then ends with code 0 when
# its window is closed.
#
# usage: placement.sh <poterin executable> <source dir>
E2E_SCREEN=2560x1600
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_copy_all

# Each row: the variable or resource it sets, and the scale it makes.
readonly ROWS=("QT_SCALE_FACTOR=1 1" "QT_SCALE_FACTOR=1.25 1.25" "QT_SCALE_FACTOR=1.5 1.5"
    "QT_SCALE_FACTOR=1.75 1.75" "QT_SCALE_FACTOR=2 2" "Xft.dpi=120 1.25" "Xft.dpi=144 1.5")
readonly SESSION_GAME_ENV=("${DESK_GAME_ENV[@]}")

for row in "${ROWS[@]}"; do
    read -r setting scale <<<"$row"
    e2e_log "--- row $setting (scale $scale)"
    DESK_GAME_ENV=("${SESSION_GAME_ENV[@]}")
    case $setting in
    QT_SCALE_FACTOR=*)
        DESK_GAME_ENV+=("$setting")
        xprop -root -remove RESOURCE_MANAGER 2>/dev/null || true
        ;;
    Xft.dpi=*)
        xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	${setting#*=}"$'\n'
        ;;
    esac
    e2e_start_game
    e2e_wait_main_window
    e2e_shot "main-window-$setting"
    desk_expect_centred "$MAIN_WID" "at $setting the main window" 2
    # The menu bar at this scale: the window less its scaled client area.
    MENU_H=$((MAIN_H - $(awk -v s="$scale" 'BEGIN { printf "%d", 615 * s + 0.5 }')))
    e2e_open_first_menu
    e2e_key "$MAIN_WID" Right
    e2e_key "$MAIN_WID" Return
    e2e_wait_window '^バージョン情報$'
    about=$E2E_WID
    e2e_settle "$about"
    e2e_shot "about-box-$setting"
    desk_expect_centred "$about" "at $setting the About box" 2
    e2e_key "$about" Return
    e2e_wait_gone "$about"
    wmctrl -i -c "$MAIN_WID"
    e2e_expect_exit 0
    E2E_GAME_PID=''
done
e2e_pass
