#!/usr/bin/env bash
# Keys after the main window was left and activated again, as players do it.
#
# The player starts a game with a click on はじめ, which greys out: from then on
# no button has the focus, so Space, Return and keypad Enter reach no button.
# That must hold after the window is left and activated again, once in the
# countdown and once in play: the keys quit nothing (the game runs on), reset
# nothing (the countdown reaches play; the count of dropped apples stays), and
# no button shows the focus. Tab then gives the focus to おしまい, which then
# shows it, and Space ends the game with code 0.
#
# Before はじめ the window is activated by a click on the tree, so that おしまい
# has the focus, as the program starts with it.
#
# The ways are rows of one session: each starts the game afresh, and a row
# that fails names itself.
#
# usage: focus_return.sh <poterin executable> <source dir> <way>...
#   way  click           no leaving: the click on はじめ is what activates the
#                        window (with no window manager only the player's
#                        click does)
#        other_window    a click on another program's window, then a click on
#                        the game's tree
#        title_bar       a click on another program's window, then on the
#                        game's title bar (under a window manager)
#        set_focus       another client moves the X input focus to another
#                        program's window and back (no window manager)
#        alt_tab         Alt+Tab to another program's window and back (under a
#                        window manager, as the rest)
#        wmctrl          wmctrl -a: the window manager activates another
#                        program's window, then the game's
#        windowactivate  xdotool windowactivate, the same through xdotool
#        minimise        the game's window minimised, then restored (wmctrl -a)
#        about_box       the About box opened from the menu and closed with
#                        Return (with no window manager the player then clicks
#                        on the tree)
# Needs E2E_XOTHER and E2E_XPING (the xother and xping tools).
#        (E2E_LIB=tests/desktop/lib.sh: in a player's desktop session)
source "${E2E_LIB:-$(dirname "$0")/lib.sh}"
e2e_init "$@"
((${#E2E_ARGS[@]})) || e2e_fail "usage: $0 <poterin> <source dir> <way>..."
for way in "${E2E_ARGS[@]}"; do
    case $way in
    click | other_window | title_bar | set_focus | alt_tab | wmctrl | windowactivate | minimise | about_box) ;;
    *) e2e_fail "unknown way '$way'" ;;
    esac
done

readonly ABOUT_TITLE='バージョン情報'
# A point on the tree, away from every control and apple.
readonly TREE_POINT='600 580'
read -r _ _ cd_w cd_h <<<"$E2E_COUNTDOWN_RECT"
readonly CD_AREA=$((cd_w * cd_h))
# The focus frame of a button goes all round it.
readonly FOCUS_FRAME=100
# Generous bounds on waits, in seconds: a busy machine makes the test slower.
readonly PATIENCE=60
# Games started at most, when the countdown is over before the keys are in.
readonly GAMES=3

ms_since() { e2e_ms_since "$1"; }

e2e_copy_all
# Mapped first, so that a window manager gives the game the focus.
e2e_start_other_window
e2e_geometry "$OTHER_WID"
read -r other_x other_y <<<"$((WIN_X + WIN_W / 2)) $((WIN_Y + WIN_H / 2))"

# --- the ways ------------------------------------------------------------------------

# The place of the menu bar's second title, バージョン情報, in the window: where
# dark columns start again after a gap of more than 8, in the picture of the
# start (the gaps within a title are narrower).
about_title_x() {
    # shellcheck disable=SC2154 # start_picture is set before the first leave
    convert "$start_picture" -crop "${MAIN_W}x${MENU_H}+${MAIN_X}+${MAIN_Y}" +repage \
        -colorspace Gray -threshold 50% -negate -scale "${MAIN_W}x1!" -threshold 0 -depth 8 txt:- |
        awk -F'[,:]' 'BEGIN { last = -1 }
            NR > 1 && /gray\(255\)|#FFFFFF/ && !found { if (last >= 0 && $1 - last > 8) found = $1; last = $1 }
            END { print found }'
}

# open_about: opens the About box from the menu as a player does: a click on
# the title バージョン情報, then on its item.
open_about() {
    e2e_click_screen "$((MAIN_X + ABOUT_TITLE_X + 20))" "$((MAIN_Y + MENU_H / 2))"
    e2e_wait_popup
    e2e_click_menu_item 0 1
    e2e_wait_window "^${ABOUT_TITLE}\$"
    ABOUT_WID=$E2E_WID
}

# leave: takes the activation away from the game's window, and waits until the
# game has seen it go.
leave() {
    case $way in
    click) return 0 ;;
    other_window | title_bar)
        e2e_click_screen "$other_x" "$other_y"
        e2e_wait_input_focus "$OTHER_WID" "the other program's window, clicked"
        ;;
    set_focus)
        e2e_xdo windowfocus --sync "$OTHER_WID"
        e2e_wait_input_focus "$OTHER_WID" "the other program's window"
        ;;
    alt_tab)
        e2e_xdo key alt+Tab
        e2e_wait_input_focus "$OTHER_WID" "the other program's window, after Alt+Tab"
        ;;
    wmctrl)
        timeout 10 wmctrl -i -a "$OTHER_WID" || e2e_fail "wmctrl could not activate the other window"
        e2e_wait_input_focus "$OTHER_WID" "the other program's window, after wmctrl -a"
        ;;
    windowactivate)
        e2e_xdo windowactivate --sync "$OTHER_WID"
        e2e_wait_input_focus "$OTHER_WID" "the other program's window, after xdotool windowactivate"
        ;;
    minimise)
        e2e_xdo windowminimize --sync "$MAIN_WID"
        e2e_wait_input_focus_gone "$MAIN_WID" "the minimised main window"
        ;;
    about_box)
        open_about
        e2e_wait_input_focus "$ABOUT_WID" "the About box"
        ;;
    esac
    e2e_sync_game "while its window was left ($way)"
}

# come_back: activates the game's window again, and waits until it has the X
# input focus.
come_back() {
    case $way in
    click) ;;
    other_window | set_focus)
        if [[ $way == other_window ]]; then
            # shellcheck disable=SC2086
            e2e_click_client $TREE_POINT
        else
            e2e_xdo windowfocus --sync "$MAIN_WID"
        fi
        ;;
    title_bar)
        desk_frame "$MAIN_WID"
        e2e_click_screen $((FRAME_X + FRAME_W / 4)) $((FRAME_Y + (MAIN_Y - FRAME_Y) / 2))
        ;;
    alt_tab) e2e_xdo key alt+Tab ;;
    wmctrl | minimise)
        timeout 10 wmctrl -i -a "$MAIN_WID" || e2e_fail "wmctrl could not activate the main window"
        ;;
    windowactivate) e2e_xdo windowactivate --sync "$MAIN_WID" ;;
    about_box)
        e2e_xdo key Return
        e2e_wait_gone "$ABOUT_WID"
        e2e_back_from_dialog
        ;;
    esac
    e2e_wait_input_focus "$MAIN_WID" "the main window, activated again ($way)"
}

# press_keys: Space, Return and keypad Enter, where the X input focus is, as
# the player types them; then waits until the game has handled them.
press_keys() {
    e2e_xdo key --delay 30 space Return KP_Enter
    e2e_sync_game "after Space, Return and keypad Enter $1"
}

# look SAVE MEASURE...: e2e_focus_marks into V, keeping the picture as SAVE.
look() {
    local save=$E2E_TMP/$1.ppm out
    shift
    e2e_expect_running "before a look at its window"
    out=$(E2E_STATS_SAVE=$save e2e_focus_marks "$@") ||
        { e2e_expect_running "at a look at its window"; e2e_fail "cannot look at the main window"; }
    read -r -a V <<<"$out"
    E2E_GRAB=$save
}

# expect_no_focus WHEN: no button shows the focus in the last look.
expect_no_focus() {
    ((V[0] <= 2 && V[1] <= 2)) || {
        keep_look "$1"
        e2e_fail "$1 a button shows the focus (おしまい ${V[0]}, リセット ${V[1]} pixels of its frame; see $(basename "$E2E_SHOT"))"
    }
}

# keep_look NAME: keeps the last look's picture as an artifact; sets E2E_SHOT.
keep_look() {
    E2E_SHOT_SEQ=$((E2E_SHOT_SEQ + 1))
    E2E_SHOT=$(printf '%s/%02d-%s.png' "$E2E_ART" "$E2E_SHOT_SEQ" "${1// /-}")
    convert "$E2E_GRAB" "$E2E_SHOT" || e2e_fail "cannot keep the picture '$1'"
}

# wait_change BEFORE RECT WHAT: looks until the client rectangle RECT ("X Y W
# H") differs from the picture BEFORE.
wait_change() {
    local deadline=$((EPOCHSECONDS + PATIENCE))
    # shellcheck disable=SC2086
    until look changing; (($(e2e_client_diff_count "$1" "$E2E_GRAB" $2) >= 20)); do
        ((EPOCHSECONDS <= deadline)) || e2e_fail "$3 did not change within $PATIENCE s"
        sleep 0.1
    done
}

# --- the start ------------------------------------------------------------------------

# begin: starts the game and takes the pictures of the start; with a way of
# leaving, the player activates the window first.
begin() {
    e2e_start_game
    e2e_wait_main_window
    home=()
    for n in {1..20}; do home[n]=0; done
    turn=0
    e2e_look_apples
    rest_redness=$((V[20] - V[21]))
    look start
    start_picture=$E2E_GRAB
    if [[ $way == about_box ]]; then
        ABOUT_TITLE_X=$(about_title_x)
        [[ $ABOUT_TITLE_X =~ ^[0-9]+$ ]] || e2e_fail "cannot find the menu title バージョン情報 in the menu bar"
    fi
    [[ $way != click ]] || return 0
    # shellcheck disable=SC2086
    e2e_click_client $TREE_POINT
    e2e_wait_input_focus "$MAIN_WID" "the main window, clicked on the tree"
    local deadline=$((EPOCHSECONDS + PATIENCE))
    until look activated; ((V[0] >= FOCUS_FRAME)); do
        ((EPOCHSECONDS <= deadline)) || e2e_fail "おしまい does not show the focus in the active window (${V[0]} pixels of its frame)"
        sleep 0.1
    done
    e2e_log "the active window shows the focus on おしまい (${V[0]} pixels of its frame)"
}

# --- the countdown ------------------------------------------------------------------------

# keys_in_countdown: はじめ, the window left and activated again, and the keys.
# Returns 1 when the countdown was over before the game had handled the keys:
# they could not be judged in it.
keys_in_countdown() {
    local taken
    if [[ $way == click ]]; then
        # A quick click: the button goes up before the game gets to ask for the
        # focus, so the window is activated after はじめ has greyed out.
        read -r -a start_button <<<"$(e2e_client_to_screen $((752 + 37)) $((8 + 12)))"
        e2e_move_pointer "${start_button[0]}" "${start_button[1]}"
        e2e_xdo mousedown 1 mouseup 1
        e2e_stamp clicked
        e2e_wait_input_focus "$MAIN_WID" "the main window, clicked on はじめ"
    else
        # shellcheck disable=SC2086
        e2e_click_control $E2E_START_RECT
        e2e_stamp clicked
    fi
    leave
    come_back
    press_keys "in the countdown"
    # The box still up once the game has handled the keys: they came in the
    # countdown.
    look countdown-keys "colour:000080:3% $E2E_COUNTDOWN_RECT"
    taken=$(ms_since "$clicked")
    e2e_log "back ($way) and the keys handled $taken ms after はじめ: ${V[2]} navy pixels in the countdown box"
    expect_no_focus "in the countdown, after the keys,"
    if ((V[2] * 2 < CD_AREA)); then
        keep_look countdown-over
        e2e_log "the countdown was over $taken ms after はじめ, before the keys could be judged in it (see $(basename "$E2E_SHOT"))"
        return 1
    fi
    keep_look countdown-keys
}

# run_way: one row, from the game's start to its end.
run_way() {
    begin
    games=1
    until keys_in_countdown; do
        ((games < GAMES)) || e2e_fail "in $games games the countdown was over before the keys were in"
        e2e_log "once more in a new game"
        # shellcheck disable=SC2086
        e2e_click_control $E2E_QUIT_RECT
        e2e_expect_exit 0
        games=$((games + 1))
        begin
    done
    # The countdown goes on into play.
    while look countdown "colour:000080:3% $E2E_COUNTDOWN_RECT"; ((V[2] * 2 >= CD_AREA)); do
        (($(ms_since "$clicked") < PATIENCE * 1000)) || e2e_fail "the countdown box was still up $PATIENCE s after はじめ"
        sleep 0.05
    done
    e2e_log "play began about $(ms_since "$clicked") ms after はじめ"

    # --- play ------------------------------------------------------------------------------
    for ((tries = 0; ; tries++)); do
        ((tries < 20)) || e2e_fail "no apple could be dropped into the basket in 20 tries"
        e2e_look_apples
        e2e_pick_shown_apple
        ((apple)) || { sleep 0.1; continue; }
        e2e_carry_to_basket e2e_look_apples
        ((lit)) && break
    done
    home[apple]=1
    e2e_log "ap$apple dropped into the basket"
    wait_change "$start_picture" "$E2E_COUNT_RECT" "the count, after a drop,"
    dropped_picture=$E2E_GRAB

    leave
    come_back
    press_keys "in play"
    look play-keys
    expect_no_focus "in play, after the keys,"
    # shellcheck disable=SC2086
    changed=$(e2e_client_diff_count "$dropped_picture" "$E2E_GRAB" $E2E_COUNT_RECT)
    ((changed <= 5)) || {
        keep_look count-changed
        e2e_fail "the count of dropped apples changed after the keys ($changed pixels; see $(basename "$E2E_SHOT"))"
    }
    keys_picture=$E2E_GRAB
    keep_look play-keys
    e2e_shot screen-in-play
    # Play goes on: the running time ticks.
    wait_change "$keys_picture" "$E2E_ELAPSED_RECT" "the running time, after the keys,"
    e2e_log "the count stayed and the running time ticks on"

    # --- Tab ----------------------------------------------------------------------------
    e2e_xdo key Tab
    deadline=$((EPOCHSECONDS + PATIENCE))
    until look tab; ((V[0] >= FOCUS_FRAME)); do
        ((EPOCHSECONDS <= deadline)) || {
            keep_look tab
            e2e_fail "Tab did not give おしまい the focus (${V[0]} pixels of its frame; see $(basename "$E2E_SHOT"))"
        }
        sleep 0.1
    done
    keep_look tab
    e2e_xdo key space
    e2e_expect_exit 0
}

for way in "${E2E_ARGS[@]}"; do
    E2E_ROW=$way
    e2e_log "--- row $way"
    run_way
done
E2E_ROW=''
e2e_pass
