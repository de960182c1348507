#!/usr/bin/env bash
# Two copies of the game started in one play folder, as a beginner gets them
# by starting the game twice: both read the same best-time table; copy A
# finishes a game and enters AAAA, then copy B, whose table never saw A's
# time, finishes and enters BBBB. The file must then hold both new times in
# their ranks, above the old ones they beat: no finished time is lost. Both
# copies end with code 0 from おしまい.
#
# The table holds one time no game beats and four that any game beats.
#
# usage: two_copies.sh <poterin executable> <source dir>
source "${E2E_LIB:-$(dirname "$0")/lib.sh}"
e2e_init "$@"

readonly NAME_TITLE='名前登録！'
readonly PATIENCE=120

e2e_copy_runtime
{
    printf '%s\r\n' ONE "0'00\"01.000" 1000 ZZZ "9'00\"00.000" 32400000
    printf '%s\r\n' YYY "10'00\"00.000" 36000000 XXX "11'00\"00.000" 39600000
    printf '%s\r\n' WWW "12'00\"00.000" 43200000
} >"$E2E_WORK/besttime.txt"

# start_copy NAME: starts a copy, its output kept under its name; sets
# NAME_PID and NAME_WID.
start_copy() {
    local art=$E2E_ART
    E2E_ART=$art/$1
    mkdir -p "$E2E_ART"
    E2E_GAME_PID=''
    e2e_start_game
    e2e_wait_main_window
    E2E_ART=$art
    printf -v "$1_PID" '%s' "$E2E_GAME_PID"
    printf -v "$1_WID" '%s' "$MAIN_WID"
    # The cleanup ends whichever is still running.
    E2E_SERVICE_PIDS+=("$E2E_GAME_PID")
}

# use_copy NAME: the helpers act on that copy, whose window comes to the top.
use_copy() {
    local pid=$1_PID wid=$1_WID
    E2E_GAME_PID=${!pid} MAIN_WID=${!wid}
    e2e_xdo windowraise "$MAIN_WID"
    e2e_sync_game "when copy $1 was raised"
    e2e_log "copy $1 (pid $E2E_GAME_PID, window $MAIN_WID) on top"
}

# play_game NAME: plays the copy on top from はじめ to its finish, and
# answers the name dialog with NAME.
play_game() {
    local drops=0 misses=0 n out began
    for n in {1..20}; do home[n]=0; done
    turn=0
    out=$(e2e_client_stats main "red $E2E_BASKET_RECT" "green $E2E_BASKET_RECT")
    read -r -a V <<<"$out"
    rest_redness=$((V[0] - V[1]))
    # shellcheck disable=SC2086
    e2e_click_control $E2E_START_RECT
    e2e_wait_play
    e2e_stamp began
    e2e_look_apples
    while ((drops < 20)); do
        (($(e2e_ms_since "$began") < PATIENCE * 1000)) || e2e_fail "only $drops drops in $PATIENCE s of play"
        ((misses <= 60)) || e2e_fail "$misses presses on shown apples started no drag ($drops drops made)"
        e2e_pick_shown_apple
        if ((apple == 0)); then
            sleep 0.1
            e2e_look_apples
            continue
        fi
        e2e_carry_to_basket e2e_look_apples
        if ((lit)); then
            drops=$((drops + 1))
            home[apple]=1
        else
            misses=$((misses + 1))
        fi
        ((drops < 20)) && e2e_look_apples
    done
    e2e_wait_window "^${NAME_TITLE}\$" "$PATIENCE"
    e2e_answer_name_dialog "$E2E_WID" "$1"
    # The copy saves its table once the dialog has gone, in the same turn of
    # its event loop: when it answers again, the file holds its time.
    e2e_sync_game "after the name $1 was entered"
    e2e_log "game finished and entered as $1"
}

start_copy A
start_copy B
use_copy A
play_game AAAA
use_copy B
play_game BBBB

# Both new times stand in the file, in the order of their times, between the
# time no game beats and the old times they beat.
LC_ALL=C
mapfile -t lines < <(tr -d '\r' <"$E2E_WORK/besttime.txt")
e2e_log "besttime.txt: ${lines[*]}"
((${#lines[@]} == 15)) || e2e_fail "besttime.txt holds ${#lines[@]} lines, expected 15"
names="${lines[0]} ${lines[3]} ${lines[6]} ${lines[9]} ${lines[12]}"
case $names in
'ONE AAAA BBBB ZZZ YYY' | 'ONE BBBB AAAA ZZZ YYY') ;;
*) e2e_fail "the ranks are $names, expected ONE, AAAA and BBBB in the order of their times, ZZZ, YYY: a finished time was lost" ;;
esac
((lines[5] <= lines[8])) || e2e_fail "ranks 2 and 3 are not in the order of their times: ${lines[5]} and ${lines[8]} ms"

for copy in B A; do
    use_copy "$copy"
    # shellcheck disable=SC2086
    e2e_click_control $E2E_QUIT_RECT
    e2e_expect_exit 0
done

# The practice record in the same folder keeps both copies' games, with the
# times the table got, each at its rank.
e2e__need sqlite3
kept=$(sqlite3 -readonly "$E2E_WORK/kiroku.db" 'SELECT final_ms, rank FROM games ORDER BY final_ms' |
    tr '\n' ' ') || e2e_fail "the practice record kiroku.db cannot be read after both games"
e2e_log "the practice record holds (final ms|rank): $kept"
[[ $kept == "${lines[5]}|2 ${lines[8]}|3 " || $kept == "${lines[5]}|2 ${lines[8]}|2 " ]] ||
    e2e_fail "the practice record holds '$kept', not both games with their times ${lines[5]} and ${lines[8]} ms"
e2e_pass
