#!/usr/bin/env bash
# A whole game played with the mouse, from はじめ to the finish.
#
# はじめ greys out and the navy countdown box comes up empty, then shows the
# yellow "3" (narrow) and later "Go!" (wide); it goes away five seconds after
# the click and play begins, with the stopwatch running. Shown apples are then
# dragged into the basket one at a time (an apple blinked back on at its home
# place may be dropped again) until twenty drops have been made: after the
# nineteenth the game is still on, after the twentieth it is over. Then はじめ
# looks as at the start again, all twenty apples are shown at their places and
# stay shown (the blinking has stopped), and the running time has become a
# longer final time that no longer changes.
#
# The best-time table is prepared so that the finish takes rank 3: ranks 1 and 2
# hold one and two seconds, ranks 3 to 5 nine hours and more. The name dialog
# 名前登録！ is answered with "ゆき〜" pasted from the X clipboard: its wave dash
# U+301C, as Linux input methods give it, is code page 932's 81 60. With
# E2E_EXPECT_BESTTIME=1 the dialog must come up and, after おしまい, besttime.txt
# must be byte for byte the old table with the new entry at rank 3 (the name in
# code page 932, the time text h'mm"ss.mmm of its raw time), the old ranks 3 and
# 4 moved down and the old rank 5 gone, CR LF throughout; the raw time must lie
# within 1.5 s of the play time measured here (from the countdown box going
# away to the last release).
#
# Once the dialog has closed and the main window is active again, Return,
# Space and keypad Enter click no button; Tab then gives おしまい the focus,
# and Space ends the game with code 0. Needs E2E_XPING (the xping tool).
#
# usage: whole_game.sh <poterin executable> <source dir>
#        (E2E_LIB=tests/desktop/lib.sh: in a player's desktop session)
source "${E2E_LIB:-$(dirname "$0")/lib.sh}"
e2e_init "$@"

readonly DROPS=20
readonly NAME_TITLE='名前登録！'
# A Japanese name, pasted as a player pastes it; in the file as code page 932.
# The wave dash is U+301C, not the U+FF5E that code page 932's 81 60 reads
# back as.
readonly PLAYER='ゆき〜'
readonly PLAYER_CP932=$'\x82\xe4\x82\xab\x81\x60'

e2e_copy_runtime
# Ranks 1 and 2 no game beats; rank 3 and below any game beats, so the new
# entry takes rank 3 and the old ranks 3 and 4 move down.
{
    printf '%s\r\n' ONE "0'00\"01.000" 1000 TWO "0'00\"02.000" 2000
    printf '%s\r\n' ZZZ "9'00\"00.000" 32400000 YYY "10'00\"00.000" 36000000
    printf '%s\r\n' XXX "11'00\"00.000" 39600000
} >"$E2E_WORK/besttime.txt"
cp "$E2E_WORK/besttime.txt" "$E2E_TMP/besttime.before"
read -r _ _ cd_w cd_h <<<"$E2E_COUNTDOWN_RECT"
cd_area=$((cd_w * cd_h))

ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }

e2e_start_game
e2e_wait_main_window
e2e_grab start
start=$E2E_TMP/start.miff
cp "$E2E_GRAB" "$start"
e2e_keep start

# look SAVE MEASURE...: measures the main window as it is now (see
# e2e_client_stats) and sets the array V to the results; the picture is kept as
# grab SAVE, or not at all for "-". Sets LOOK_START and LOOK_END to the times
# (date +%s%N) between which the picture was taken.
V=()
look() {
    local keep_as=$1 out
    shift
    LOOK_START=$(date +%s%N)
    # Without its window (the game gone) the look fails: say why.
    e2e_expect_running "before a look at its window"
    if [[ $keep_as == - ]]; then
        out=$(e2e_client_stats main "$@") || { e2e_expect_running "at a look at its window"; e2e_fail "cannot look at the main window"; }
    else
        out=$(E2E_STATS_SAVE=$E2E_TMP/grab-$keep_as.miff e2e_client_stats main "$@") ||
            { e2e_expect_running "at a look at its window"; e2e_fail "cannot look at the main window"; }
    fi
    LOOK_END=$(date +%s%N)
    read -r -a V <<<"$out"
}

# The dark text of はじめ: there while it is enabled, grey when it is greyed out.
readonly START_TEXT="colour:000000:25% $E2E_START_RECT"
# The countdown box: navy pixels, yellow pixels, columns holding yellow.
readonly COUNTDOWN=("colour:000080:3% $E2E_COUNTDOWN_RECT" "colour:FFFF00:10% $E2E_COUNTDOWN_RECT"
    "columns:FFFF00:10% $E2E_COUNTDOWN_RECT")

look - "$START_TEXT" "red $E2E_BASKET_RECT" "green $E2E_BASKET_RECT"
start_text=${V[0]} rest_redness=$((V[1] - V[2]))
e2e_log "at the start: $start_text dark pixels in はじめ, basket red minus green $rest_redness"
((start_text >= 20)) || e2e_fail "はじめ shows no dark text at the start ($start_text pixels)"

# keep_and_fail GRAB MESSAGE: keeps a grab that shows the fault, then fails.
keep_and_fail() {
    e2e_keep "$1"
    e2e_fail "$2 (see $(basename "$E2E_SHOT"))"
}

# wait_until_ms T0 MS: sleeps until MS milliseconds after the time T0.
wait_until_ms() {
    local left=$(($2 - $(ms_since "$1")))
    ((left <= 0)) || sleep "$(printf '%d.%03d' $((left / 1000)) $((left % 1000)))"
}

# --- はじめ and the countdown --------------------------------------------------------
# The game takes the click between these two times (or a little after, when it
# is slow to read its input).
read -r -a button <<<"$(e2e_client_to_screen $((752 + 37)) $((8 + 12)))"
e2e_move_pointer "${button[0]}" "${button[1]}"
click_sent=$(date +%s%N)
e2e_xdo click 1
click_done=$(date +%s%N)

# The box comes up at once, empty for its first second; はじめ greys out.
while :; do
    look - "${COUNTDOWN[@]}" "$START_TEXT"
    ((V[0] * 2 >= cd_area)) && break
    (($(ms_since "$click_sent") < 3000)) || e2e_fail "the countdown box did not come up after はじめ (${V[0]} navy pixels)"
done
taken=$(((LOOK_END - click_sent) / 1000000))
e2e_log "by $taken ms after はじめ: ${V[0]} navy, ${V[1]} yellow pixels in the countdown box; ${V[3]} dark pixels in はじめ"
if ((taken < 1000)); then
    ((V[1] < 20)) || e2e_fail "the countdown box is not empty in its first second (${V[1]} yellow pixels)"
else
    e2e_log "the look came too late to see the box empty: not checked"
fi
((V[3] <= 5)) || e2e_fail "はじめ is not greyed out after it was clicked (${V[3]} dark pixels)"

# Some time between 1 s and 4 s: one of the figures 3, 2, 1.
wait_until_ms "$click_done" 1700
look - "${COUNTDOWN[@]}"
taken=$(((LOOK_END - click_sent) / 1000000))
e2e_log "by $taken ms after はじめ: ${V[0]} navy, ${V[1]} yellow pixels, yellow in ${V[2]} columns"
if ((taken < 4000)); then
    ((V[0] * 2 >= cd_area && V[1] >= 500 && V[2] < 150)) ||
        e2e_fail "1.7 s after はじめ the countdown box does not show one large yellow figure on navy (${V[0]} navy, ${V[1]} yellow pixels in ${V[2]} columns)"
else
    e2e_log "the look came too late to see a figure: not checked"
fi

# From just before "Go!" until the box goes away. "Go!" is up for a second: it
# cannot slip between two looks taken less than a second apart.
wait_until_ms "$click_done" 3800
saw_go=0 play_begun='' widest_gap=0 previous_start=''
while :; do
    look - "${COUNTDOWN[@]}"
    e2e_log "$(((LOOK_START - click_sent) / 1000000)) ms after はじめ: ${V[0]} navy, ${V[1]} yellow pixels in ${V[2]} columns"
    if [[ -n "$previous_start" ]] && (((LOOK_END - previous_start) / 1000000 > widest_gap)); then
        widest_gap=$(((LOOK_END - previous_start) / 1000000))
    fi
    if ((V[0] * 2 < cd_area)); then
        # It went between the last look that saw it and this one.
        play_begun=$(((${previous_start:-$LOOK_START} + LOOK_START) / 2))
        break
    fi
    # "Go!": three glyphs side by side, wider than any figure.
    ((V[1] >= 500 && V[2] >= 150)) && saw_go=1
    previous_start=$LOOK_START
    (($(ms_since "$click_sent") < 12000)) || e2e_fail "the countdown box was still up 12 s after はじめ"
done
if ((!saw_go)); then
    ((widest_gap > 1000)) ||
        e2e_fail "the countdown box never showed the wide yellow \"Go!\" before it went away"
    e2e_log "looks up to $widest_gap ms apart: \"Go!\" may have come between two of them: not checked"
fi
since_click=$(((play_begun - click_sent) / 1000000))
e2e_log "the countdown box went away about $since_click ms after はじめ"
((since_click >= 4000 && since_click <= 8000)) ||
    e2e_fail "the countdown box went away about $since_click ms after はじめ, expected about 5 s"

# --- play ------------------------------------------------------------------------------
home=()
for n in $(seq 1 20); do home[n]=0; done
# place N: where apple N is now.
place() { if ((home[$1])); then echo home; else echo design; fi; }
core_design=() core_home=()
for n in $(seq 1 20); do
    core_design[n]="vivid $(e2e_apple_core "$n" design)"
    core_home[n]="vivid $(e2e_apple_core "$n" home)"
done
# play_look SAVE: looks at the apples' middles at their places (V[0..19]), the
# basket (V[20] red, V[21] green) and はじめ's text (V[22]).
play_look() {
    local measures=() n
    for n in $(seq 1 20); do
        if ((home[n])); then measures+=("${core_home[n]}"); else measures+=("${core_design[n]}"); fi
    done
    look "$1" "${measures[@]}" "red $E2E_BASKET_RECT" "green $E2E_BASKET_RECT" "$START_TEXT"
}

drops=0 misses=0 ticked=0 last_release=''
turn=0
play_look -
while ((drops < DROPS)); do
    (($(ms_since "$play_begun") < 120000)) || e2e_fail "only $drops drops in two minutes of play"
    ((misses <= 40)) || e2e_fail "$misses presses on shown apples started no drag ($drops drops made)"
    e2e_expect_running "during play, after $drops drops"
    ((V[22] <= 5)) || e2e_fail "はじめ is enabled again after only $drops drops: the game ended early"
    if ((!ticked && $(ms_since "$play_begun") >= 2500)); then
        e2e_grab tick
        # shellcheck disable=SC2086
        changed=$(e2e_client_diff_count "$start" "$E2E_GRAB" $E2E_ELAPSED_RECT)
        ((changed >= 20)) || keep_and_fail tick "the running time still shows its start 2.5 s into play"
        ticked=1
    fi

    # A shown apple, taking turns so that all places get used.
    e2e_pick_shown_apple
    if ((apple == 0)); then
        sleep 0.1
        play_look -
        continue
    fi

    e2e_carry_to_basket play_look -
    if ((lit)); then
        last_release=$(date +%s%N)
        drops=$((drops + 1))
        e2e_log "drop $drops: ap$apple from its $(place "$apple") place, $(ms_since "$play_begun") ms into play (basket lit at look $lit)"
        home[apple]=1
        V[apple - 1]=0 # at home, hidden
    else
        # The apple was hidden when pressed: the press hit the tree.
        misses=$((misses + 1))
        e2e_log "ap$apple was hidden when pressed: no drag"
    fi
    if ((lit && drops == DROPS - 1)); then
        # The last grab of play, before the finish: the running time as it was.
        sleep 0.5
        play_look before-last
        e2e_keep before-last
    fi
done
play_ms=$(((last_release - play_begun) / 1000000))
e2e_log "$DROPS drops ($misses missed presses) in $play_ms ms of play"

# --- the finish ------------------------------------------------------------------------
deadline=$(($(date +%s) + 5))
while :; do
    look finished "$START_TEXT"
    ((V[0] >= 20)) && break
    (($(date +%s) <= deadline)) || keep_and_fail finished "5 s after the ${DROPS}th drop はじめ is still greyed out: the game did not finish"
    sleep 0.2
done
e2e_keep finished

dialog=''
deadline=$(($(date +%s) + 5))
while :; do
    dialog=$(e2e_find_windows "^${NAME_TITLE}\$" | head -n1)
    [[ -n "$dialog" ]] && break
    (($(date +%s) <= deadline)) || break
    sleep 0.2
done
if [[ -n "$dialog" ]]; then
    e2e_settle
    e2e_shot name-dialog
    e2e_expect_fixed_frame "$dialog" "the name dialog"
    # As designed under the game's locale: the field empty, active, its cursor
    # shown.
    e2e_expect_look "$dialog" name-dialog
    e2e_answer_name_dialog "$dialog" "$PLAYER"
    e2e_log "the name dialog was answered with $PLAYER"
    # One Return too many, and Space and keypad Enter, once the main window is
    # active again: no button has the focus since はじめ greyed out, so none is
    # clicked. はじめ would start a countdown, リセット clear the final time and
    # おしまい end the game: the checks below see each.
    e2e_back_from_dialog
    e2e_xdo key --delay 100 Return space KP_Enter
    e2e_sync_game "after Return, Space and keypad Enter once the name dialog had closed"
    read -r -a marks <<<"$(e2e_focus_marks)"
    ((marks[0] <= 2 && marks[1] <= 2)) ||
        e2e_fail "after the name dialog closed a button shows the focus (おしまい ${marks[0]}, リセット ${marks[1]} pixels of its frame)"
    e2e_log "after the name dialog closed, Return, Space and keypad Enter ended nothing and no button shows the focus"
elif [[ "${E2E_EXPECT_BESTTIME:-}" == 1 ]]; then
    e2e_fail "the name dialog $NAME_TITLE did not come up although the game beats rank 3 (nine hours)"
else
    e2e_log "no name dialog came up (the best times are not ranked)"
fi
e2e_settle

e2e_grab after-finish
after=$E2E_GRAB
e2e_keep after-finish
sleep 1.2
e2e_grab later
e2e_keep later

# はじめ looks as at the start again.
# shellcheck disable=SC2086
diff=$(e2e_client_diff_count "$start" "$after" $E2E_START_RECT)
((diff <= 10)) || e2e_fail "after the finish はじめ does not look as at the start ($diff pixels differ)"

# Every apple is shown at its place, in both grabs: nothing blinks any more.
rects=()
for n in $(seq 1 20); do rects+=("$(e2e_apple_core "$n" "$(place "$n")")"); done
for when in after-finish later; do
    mapfile -t cores < <(e2e_client_vivid_counts "$E2E_TMP/grab-$when.miff" "${rects[@]}")
    for n in $(seq 1 20); do
        ((cores[n - 1] >= E2E_APPLE_SHOWN)) ||
            e2e_fail "ap$n is not shown at its $(place "$n") place in the grab '$when' (${cores[n - 1]} coloured pixels in its middle)"
    done
done
e2e_log "all twenty apples shown after the finish; $(for n in $(seq 1 20); do ((home[n])) && printf 'ap%s ' "$n"; done)at their home places"

# The final time: another text than during play, longer (milliseconds added),
# dark on white, and it stays.
# shellcheck disable=SC2086
changed=$(e2e_client_diff_count "$E2E_TMP/grab-before-last.miff" "$after" $E2E_ELAPSED_RECT)
# shellcheck disable=SC2086
read -r play_w _ <<<"$(e2e_client_colour_box "$E2E_TMP/grab-before-last.miff" $E2E_ELAPSED_RECT 000000 40%)"
# shellcheck disable=SC2086
read -r final_w _ <<<"$(e2e_client_colour_box "$after" $E2E_ELAPSED_RECT 000000 40%)"
# shellcheck disable=SC2086
dark=$(e2e_client_colour_count "$after" $E2E_ELAPSED_RECT 000000 40%)
# shellcheck disable=SC2086
stays=$(e2e_client_diff_count "$after" "$E2E_GRAB" $E2E_ELAPSED_RECT)
e2e_log "running time: $changed pixels changed at the finish; text $play_w px wide during play, $final_w px after, $dark dark pixels; $stays pixels changed 1.2 s later"
((changed >= 20)) || e2e_fail "the running time did not change at the finish"
((dark >= 100)) || e2e_fail "the running time shows no dark text after the finish ($dark dark pixels)"
((final_w >= play_w + 30)) ||
    e2e_fail "the final time is not longer than the running time ($final_w px against $play_w px): no milliseconds"
((stays == 0)) || e2e_fail "the final time still changes after the finish ($stays pixels in 1.2 s)"

# Tab gives おしまい the focus, and Space then ends the game.
e2e_xdo key Tab
deadline=$(($(date +%s) + 5))
until read -r -a marks <<<"$(e2e_focus_marks)"; ((marks[0] >= 100)); do
    (($(date +%s) <= deadline)) || e2e_fail "Tab did not give おしまい the focus (${marks[0]} pixels of its frame)"
    sleep 0.1
done
e2e_xdo key space
e2e_expect_exit 0

# --- the best-time file -----------------------------------------------------------------
# The file is code page 932 text: compared byte for byte.
LC_ALL=C
mapfile -t before_lines < <(tr -d '\r' <"$E2E_TMP/besttime.before")
if cmp -s "$E2E_TMP/besttime.before" "$E2E_WORK/besttime.txt"; then
    e2e_log "besttime.txt was not changed by the finished game"
    [[ "${E2E_EXPECT_BESTTIME:-}" != 1 ]] || e2e_fail "besttime.txt was not written after a game that beats rank 3"
else
    e2e_log "besttime.txt after the game:"
    { iconv -f CP932 -t UTF-8 <"$E2E_WORK/besttime.txt" 2>/dev/null || cat "$E2E_WORK/besttime.txt"; } |
        tr -d '\r' | sed 's/^/    /' >&2
fi
if [[ "${E2E_EXPECT_BESTTIME:-}" == 1 ]]; then
    # Byte for byte: ranks 1 and 2 as they were, the new entry at rank 3 with
    # the pasted name in code page 932, the old ranks 3 and 4 moved down, CR LF.
    mapfile -t raw_lines < <(tr -d '\r' <"$E2E_WORK/besttime.txt")
    new_raw=${raw_lines[8]}
    [[ $new_raw =~ ^[0-9]+$ ]] || e2e_fail "rank 3's raw time is '$new_raw', not a number"
    new_text=$(printf "%d'%02d\"%02d.%03d" $((new_raw / 3600000)) $((new_raw / 60000 % 60)) \
        $((new_raw / 1000 % 60)) $((new_raw % 1000)))
    {
        printf '%s\r\n' "${before_lines[@]:0:6}"
        printf '%s\r\n' "$PLAYER_CP932" "$new_text" "$new_raw"
        printf '%s\r\n' "${before_lines[@]:6:6}"
    } >"$E2E_TMP/besttime.expected"
    cmp "$E2E_TMP/besttime.expected" "$E2E_WORK/besttime.txt" >&2 ||
        e2e_fail "besttime.txt is not, byte for byte, the table with the new entry at rank 3"
    mapfile -t lines < <(tr -d '\r' <"$E2E_WORK/besttime.txt")
    ((${#lines[@]} >= 15)) || e2e_fail "besttime.txt holds ${#lines[@]} lines, expected 15"
    rank=0
    for r in 3; do [[ "${lines[3 * r - 3]}" == "$PLAYER_CP932" ]] && { rank=$r; break; }; done
    ((rank == 3)) || e2e_fail "besttime.txt has no entry named $PLAYER at rank 3"
    text=${lines[3 * rank - 2]} raw=${lines[3 * rank - 1]}
    [[ $raw =~ ^[0-9]+$ ]] || e2e_fail "$PLAYER's raw time is '$raw', not a number of milliseconds"
    want=$(printf "%d'%02d\"%02d.%03d" $((raw / 3600000)) $((raw / 60000 % 60)) $((raw / 1000 % 60)) $((raw % 1000)))
    e2e_log "$PLAYER at rank $rank: '$text', $raw ms; measured $play_ms ms"
    [[ "$text" == "$want" ]] || e2e_fail "$PLAYER's time text is '$text', expected '$want' for $raw ms"
    off=$((raw - play_ms))
    ((off >= -1500 && off <= 1500)) ||
        e2e_fail "$PLAYER's time is $raw ms, but the game took $play_ms ms from the countdown's end to the last drop"
    # The four others keep their order around the new entry; XXX has dropped out.
    kept=()
    for r in 1 2 3 4 5; do
        ((r == rank)) || kept+=("${lines[3 * r - 3]}|${lines[3 * r - 2]}|${lines[3 * r - 1]}")
    done
    for r in 1 2 3 4; do
        [[ "${kept[r - 1]}" == "${before_lines[3 * r - 3]}|${before_lines[3 * r - 2]}|${before_lines[3 * r - 1]}" ]] ||
            e2e_fail "besttime.txt: the old rank $r entry is not kept in its order (found [${kept[r - 1]}])"
    done
    for r in 1 2 3 4 5; do
        [[ ${lines[3 * r - 1]} =~ ^[0-9]+$ ]] || e2e_fail "besttime.txt: rank $r's raw time '${lines[3 * r - 1]}' is not a number"
    done
    for r in 1 2 3 4; do
        ((lines[3 * r - 1] <= lines[3 * r + 2])) || e2e_fail "besttime.txt: rank $r is slower than rank $((r + 1))"
    done
fi
e2e_pass
