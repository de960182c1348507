#!/usr/bin/env bash
# A whole game played with the mouse, from はじめ to the finish.
#
# はじめ greys out and the navy countdown box comes up empty, then shows the
# yellow "3", "2", "1" (narrow) and later "Go!" (wide), in that order; it goes
# away five seconds after the click and play begins, with the stopwatch
# running: once its first display tick is due, a second into play, the
# running time has left its start "0'00"00". Shown apples are then dragged into the basket one at a time (an
# apple blinked back on at its home place may be dropped again) until twenty
# drops have been made: after the nineteenth the game is still on, after the
# twentieth it is over. Then はじめ looks as at the start again, all twenty
# apples are shown at their places and stay shown (the blinking has stopped),
# and the running time has become a longer final time that no longer changes.
#
# Times are judged by what was seen and when: the game's ticks never come
# early, so no figure may show before a second has passed since the click was
# sent, no "Go!" before four and the box may not have gone before five. The
# looks cannot tell when they come too late to see the box empty, or when one
# of its pictures came and went between two of them: the game is then started
# again and the countdown watched anew, three times at most.
#
# The best-time table is prepared so that the finish takes rank 3: ranks 1 and 2
# hold one and two seconds, ranks 3 to 5 nine hours and more. The name dialog
# 名前登録！ must come up; it is answered with "ゆき〜" pasted from the X
# clipboard: its wave dash U+301C, as Linux input methods give it, is code page
# 932's 81 60. After おしまい, besttime.txt must be byte for byte the old table
# with the new entry at rank 3 (the name in code page 932, the time text
# h'mm"ss.mmm of its raw time), the old ranks 3 and 4 moved down and the old
# rank 5 gone, CR LF throughout. The raw time must lie within what was seen of
# play: the stopwatch started after a look that saw the countdown box still up
# once the game had handled everything before it, and before the first look
# that saw it gone; it stopped after the last release was sent and before the
# finish was seen.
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
# Countdowns watched at most, when the looks cannot see all of one.
readonly COUNTDOWNS=3
# Generous bounds on waits, in seconds: a busy machine makes the test slower.
readonly PATIENCE=60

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

ms_since() { e2e_ms_since "$1"; }

# look SAVE MEASURE...: measures the main window as it is now (see
# e2e_client_stats) and sets the array V to the results; the picture is kept as
# grab SAVE, or not at all for "-". Sets LOOK_START and LOOK_END to the times
# (see e2e_stamp) between which the picture was taken.
V=()
look() {
    local keep_as=$1 out
    shift
    e2e_stamp LOOK_START
    # Without its window (the game gone) the look fails: say why.
    e2e_expect_running "before a look at its window"
    if [[ $keep_as == - ]]; then
        out=$(e2e_client_stats main "$@") || { e2e_expect_running "at a look at its window"; e2e_fail "cannot look at the main window"; }
    else
        out=$(E2E_STATS_SAVE=$E2E_TMP/grab-$keep_as.ppm e2e_client_stats main "$@") ||
            { e2e_expect_running "at a look at its window"; e2e_fail "cannot look at the main window"; }
    fi
    e2e_stamp LOOK_END
    read -r -a V <<<"$out"
}

SYNC_START=0
# synced_look SAVE MEASURE...: the same once the game has handled everything
# it was given and drawn what its due timers did (see e2e_sync_game); sets
# SYNC_START to the time the game was asked.
synced_look() {
    e2e_stamp SYNC_START
    e2e_sync_game "before a look at its window"
    look "$@"
}

# The dark text of はじめ: there while it is enabled, grey when it is greyed out.
readonly START_TEXT="colour:000000:25% $E2E_START_RECT"
# The running time's dark text: its pixels and the columns holding them.
readonly RUNNING_TIME=("colour:000000:40% $E2E_ELAPSED_RECT" "columns:000000:40% $E2E_ELAPSED_RECT")
# The countdown box: navy pixels, yellow pixels, columns holding yellow.
readonly COUNTDOWN=("colour:000080:3% $E2E_COUNTDOWN_RECT" "colour:FFFF00:10% $E2E_COUNTDOWN_RECT"
    "columns:FFFF00:10% $E2E_COUNTDOWN_RECT")

# keep_and_fail GRAB MESSAGE: keeps a grab that shows the fault, then fails.
keep_and_fail() {
    e2e_keep "$1"
    e2e_fail "$2 (see $(basename "$E2E_SHOT"))"
}

# begin: starts the game and takes the picture of the start.
begin() {
    e2e_start_game
    e2e_wait_main_window
    e2e_grab start
    start=$E2E_TMP/start.ppm
    cp "$E2E_GRAB" "$start"
    e2e_keep start
    look - "$START_TEXT" "red $E2E_BASKET_RECT" "green $E2E_BASKET_RECT" "${RUNNING_TIME[@]}"
    start_text=${V[0]} rest_redness=$((V[1] - V[2])) start_time="${V[3]} ${V[4]}"
    e2e_log "at the start: $start_text dark pixels in はじめ, basket red minus green $rest_redness"
    ((start_text >= 20)) || e2e_fail "はじめ shows no dark text at the start ($start_text pixels)"
}

# --- はじめ and the countdown --------------------------------------------------------
readonly PICTURES=(empty figure Go! gone)

# watch_countdown: clicks はじめ and watches the countdown until the box has
# gone. Sets CLICK_SENT (just before the click was sent), and PLAY_AFTER and
# PLAY_BEFORE: play, and the stopwatch, began between these times (the fifth
# tick comes five seconds after the game took the click at the earliest, and
# after the last look that saw the box up once the game had been asked). Fails
# on what is wrong; returns 1 when some picture of the box was not seen.
watch_countdown() {
    local button picture last=-1 up=0 since unseen=()
    local seen=(0 0 0)
    read -r -a button <<<"$(e2e_client_to_screen $((752 + 37)) $((8 + 12)))"
    e2e_move_pointer "${button[0]}" "${button[1]}"
    e2e_stamp CLICK_SENT
    e2e_xdo click 1
    PLAY_AFTER=$((CLICK_SENT + 5000000000)) PLAY_BEFORE=''
    while :; do
        # Once "Go!" is up, each look asks the game first: a box seen up then
        # shows that play had not begun when the game was asked.
        if ((seen[2])); then
            synced_look - "${COUNTDOWN[@]}" "$START_TEXT"
        else
            look - "${COUNTDOWN[@]}" "$START_TEXT"
        fi
        since=$(((LOOK_END - CLICK_SENT) / 1000000))
        if ((V[0] * 2 < cd_area)); then
            ((up)) && break
            # Not up yet: the game has not got to the click.
            ((since < PATIENCE * 1000)) || e2e_fail "no countdown box came up within $PATIENCE s after はじめ (${V[0]} navy pixels)"
            continue
        fi
        ((since < PATIENCE * 1000)) || e2e_fail "the countdown box was still up $PATIENCE s after はじめ"
        if ((!up)); then
            up=1
            e2e_log "by $since ms after はじめ the countdown box is up; ${V[3]} dark pixels in はじめ"
            ((V[3] <= 5)) || e2e_fail "はじめ is not greyed out with the countdown box up (${V[3]} dark pixels)"
        fi
        ((seen[2] && SYNC_START > PLAY_AFTER)) && PLAY_AFTER=$SYNC_START
        # Empty, one narrow figure ("3", "2", "1"), or "Go!": three glyphs
        # side by side, wider than any figure. Anything else is a picture
        # being drawn.
        picture=-1
        if ((V[1] < 20)); then
            picture=0
        elif ((V[1] >= 500)); then
            if ((V[2] < 150)); then picture=1; else picture=2; fi
        fi
        ((picture >= 0)) || continue
        if ((!seen[picture])); then
            e2e_log "${PICTURES[picture]} by $since ms after はじめ: ${V[1]} yellow pixels in ${V[2]} columns"
        fi
        ((picture >= last)) ||
            e2e_fail "the countdown box went back from ${PICTURES[last]} to ${PICTURES[picture]} $since ms after はじめ"
        # The ticks come a second apart, never early: the first shows "3",
        # the fourth "Go!".
        ((picture != 1 || since > 1000)) ||
            e2e_fail "the countdown box shows a figure $since ms after はじめ, before its first second was over"
        ((picture != 2 || since > 4000)) ||
            e2e_fail "the countdown box shows \"Go!\" $since ms after はじめ, before four seconds were over"
        seen[picture]=1 last=$picture
    done
    PLAY_BEFORE=$LOOK_END
    e2e_log "the countdown box was seen gone by $since ms after はじめ"
    # The fifth tick takes it away.
    ((since > 5000)) || e2e_fail "the countdown box went away $since ms after はじめ, before five seconds were over"
    for picture in 0 1 2; do ((seen[picture])) || unseen+=("${PICTURES[picture]}"); done
    if ((${#unseen[@]})); then
        e2e_log "the looks did not see the box show ${unseen[*]}"
        return 1
    fi
    e2e_log "play began between $(((PLAY_AFTER - CLICK_SENT) / 1000000)) and $since ms after はじめ"
}

begin
countdowns=1
until watch_countdown; do
    ((countdowns < COUNTDOWNS)) ||
        e2e_fail "in $countdowns countdowns the looks never saw every picture of the countdown box"
    e2e_log "the countdown is watched again in a new game"
    # shellcheck disable=SC2086
    e2e_click_control $E2E_QUIT_RECT
    e2e_expect_exit 0
    countdowns=$((countdowns + 1))
    begin
done

# --- play ------------------------------------------------------------------------------
home=()
for n in {1..20}; do home[n]=0; done
# place N: where apple N is now.
place() { if ((home[$1])); then echo home; else echo design; fi; }
core_design=() core_home=()
for n in {1..20}; do
    core_design[n]="vivid $(e2e_apple_core "$n" design)"
    core_home[n]="vivid $(e2e_apple_core "$n" home)"
done
# play_look SAVE: looks at the apples' middles at their places (V[0..19]), the
# basket (V[20] red, V[21] green) and はじめ's text (V[22]).
play_look() {
    local measures=() n
    for n in {1..20}; do
        if ((home[n])); then measures+=("${core_home[n]}"); else measures+=("${core_design[n]}"); fi
    done
    look "$1" "${measures[@]}" "red $E2E_BASKET_RECT" "green $E2E_BASKET_RECT" "$START_TEXT"
}

# The stopwatch's first display tick is due a second into play. Once it is,
# and the game has got to it, the running time has left its start "0'00"00":
# its dark text has another size or width.
while (($(ms_since "$PLAY_BEFORE") < 1000)); do sleep 0.05; done
synced_look tick "${RUNNING_TIME[@]}"
[[ "${V[0]} ${V[1]}" != "$start_time" ]] ||
    keep_and_fail tick "the running time still shows its start $(((SYNC_START - PLAY_BEFORE) / 1000000)) ms into play at the least"
e2e_log "the running time left its start within $(((LOOK_END - PLAY_AFTER) / 1000000)) ms of play (dark text ${V[0]} pixels in ${V[1]} columns, at the start $start_time)"

drops=0 misses=0 last_release=''
turn=0
e2e_stamp progress
play_look -
while ((drops < DROPS)); do
    (($(ms_since "$progress") < PATIENCE * 1000)) || e2e_fail "no drop in $PATIENCE s of play ($drops drops made)"
    ((misses <= 40)) || e2e_fail "$misses presses on shown apples started no drag ($drops drops made)"
    ((V[22] <= 5)) || e2e_fail "はじめ is enabled again after only $drops drops: the game ended early"

    # A shown apple, taking turns so that all places get used.
    e2e_pick_shown_apple
    if ((apple == 0)); then
        sleep 0.1
        play_look -
        continue
    fi

    e2e_carry_to_basket play_look -
    if ((lit)); then
        last_release=$E2E_RELEASE_BEFORE
        progress=$E2E_RELEASE_AFTER
        drops=$((drops + 1))
        where=design
        ((!home[apple])) || where=home
        e2e_log "drop $drops: ap$apple from its $where place, $(((progress - PLAY_BEFORE) / 1000000)) ms into play (basket lit at look $lit)"
        home[apple]=1
        V[apple - 1]=0 # at home, hidden
    else
        # The apple was hidden when pressed: the press hit the tree.
        misses=$((misses + 1))
        e2e_log "ap$apple was hidden when pressed: no drag"
    fi
    if ((lit && drops == DROPS - 1)); then
        # The last look of play, before the finish: the running time as it was.
        play_look before-last
        e2e_keep before-last
    elif ((drops < DROPS)); then
        play_look -
    fi
done
e2e_log "$DROPS drops ($misses missed presses) in about $(((last_release - PLAY_BEFORE) / 1000000)) ms of play"

# --- the finish ------------------------------------------------------------------------
# With the twentieth drop はじめ is enabled again and the name dialog comes up.
until look finished "$START_TEXT"; ((V[0] >= 20)); do
    (($(ms_since "$last_release") < PATIENCE * 1000)) ||
        keep_and_fail finished "$PATIENCE s after the ${DROPS}th drop はじめ is still greyed out: the game did not finish"
    sleep 0.1
done
finish_seen=$LOOK_END
e2e_keep finished

e2e_wait_window "^${NAME_TITLE}\$" "$PATIENCE"
dialog=$E2E_WID
e2e_expect_fixed_frame "$dialog" "the name dialog"
# As designed under the game's locale: the field empty, active, its cursor
# shown.
e2e_expect_look "$dialog" name-dialog
e2e_shot name-dialog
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
e2e_settle

e2e_grab after-finish
after=$E2E_GRAB
e2e_stamp after_taken
e2e_keep after-finish
# Once two of the stopwatch's display ticks and many blinks would have come,
# the game is asked whether it has got to them, and looked at again.
while (($(ms_since "$after_taken") < 2200)); do sleep 0.05; done
e2e_sync_game "after the finish"
e2e_grab later
e2e_keep later

# はじめ looks as at the start again.
# shellcheck disable=SC2086
diff=$(e2e_client_diff_count "$start" "$after" $E2E_START_RECT)
((diff <= 10)) || e2e_fail "after the finish はじめ does not look as at the start ($diff pixels differ)"

# Every apple is shown at its place, in both grabs: nothing blinks any more.
rects=()
for n in {1..20}; do rects+=("$(e2e_apple_core "$n" "$(place "$n")")"); done
for when in after-finish later; do
    mapfile -t cores < <(e2e_client_vivid_counts "$E2E_TMP/grab-$when.ppm" "${rects[@]}")
    for n in {1..20}; do
        ((cores[n - 1] >= E2E_APPLE_SHOWN)) ||
            e2e_fail "ap$n is not shown at its $(place "$n") place in the grab '$when' (${cores[n - 1]} coloured pixels in its middle)"
    done
done
e2e_log "all twenty apples shown after the finish; $(for n in {1..20}; do ((home[n])) && printf 'ap%s ' "$n"; done)at their home places"

# The final time: another text than during play, longer (milliseconds added),
# dark on white, and it stays.
# shellcheck disable=SC2086
changed=$(e2e_client_diff_count "$E2E_TMP/grab-before-last.ppm" "$after" $E2E_ELAPSED_RECT)
# shellcheck disable=SC2086
read -r play_w _ <<<"$(e2e_client_colour_box "$E2E_TMP/grab-before-last.ppm" $E2E_ELAPSED_RECT 000000 40%)"
# shellcheck disable=SC2086
read -r final_w _ <<<"$(e2e_client_colour_box "$after" $E2E_ELAPSED_RECT 000000 40%)"
# shellcheck disable=SC2086
dark=$(e2e_client_colour_count "$after" $E2E_ELAPSED_RECT 000000 40%)
# shellcheck disable=SC2086
stays=$(e2e_client_diff_count "$after" "$E2E_GRAB" $E2E_ELAPSED_RECT)
e2e_log "running time: $changed pixels changed at the finish; text $play_w px wide during play, $final_w px after, $dark dark pixels; $stays pixels changed when looked at again"
((changed >= 20)) || e2e_fail "the running time did not change at the finish"
((dark >= 100)) || e2e_fail "the running time shows no dark text after the finish ($dark dark pixels)"
((final_w >= play_w + 30)) ||
    e2e_fail "the final time is not longer than the running time ($final_w px against $play_w px): no milliseconds"
((stays == 0)) || e2e_fail "the final time still changes after the finish ($stays pixels)"

# Tab gives おしまい the focus, and Space then ends the game.
e2e_xdo key Tab
until read -r -a marks <<<"$(e2e_focus_marks)"; ((marks[0] >= 100)); do
    (($(ms_since "$after_taken") < PATIENCE * 1000)) || e2e_fail "Tab did not give おしまい the focus (${marks[0]} pixels of its frame)"
    sleep 0.1
done
e2e_xdo key space
e2e_expect_exit 0

# --- the best-time file -----------------------------------------------------------------
# The file is code page 932 text: compared byte for byte.
LC_ALL=C
mapfile -t before_lines < <(tr -d '\r' <"$E2E_TMP/besttime.before")
cmp -s "$E2E_TMP/besttime.before" "$E2E_WORK/besttime.txt" &&
    e2e_fail "besttime.txt was not written after a game that beats rank 3"
e2e_log "besttime.txt after the game:"
{ iconv -f CP932 -t UTF-8 <"$E2E_WORK/besttime.txt" 2>/dev/null || cat "$E2E_WORK/besttime.txt"; } |
    tr -d '\r' | sed 's/^/    /' >&2
# Byte for byte: ranks 1 and 2 as they were, the new entry at rank 3 with the
# pasted name in code page 932, the old ranks 3 and 4 moved down, CR LF.
mapfile -t lines < <(tr -d '\r' <"$E2E_WORK/besttime.txt")
((${#lines[@]} >= 15)) || e2e_fail "besttime.txt holds ${#lines[@]} lines, expected 15"
raw=${lines[8]}
[[ $raw =~ ^[0-9]+$ ]] || e2e_fail "rank 3's raw time is '$raw', not a number of milliseconds"
new_text=$(printf "%d'%02d\"%02d.%03d" $((raw / 3600000)) $((raw / 60000 % 60)) \
    $((raw / 1000 % 60)) $((raw % 1000)))
{
    printf '%s\r\n' "${before_lines[@]:0:6}"
    printf '%s\r\n' "$PLAYER_CP932" "$new_text" "$raw"
    printf '%s\r\n' "${before_lines[@]:6:6}"
} >"$E2E_TMP/besttime.expected"
cmp "$E2E_TMP/besttime.expected" "$E2E_WORK/besttime.txt" >&2 ||
    e2e_fail "besttime.txt is not, byte for byte, the table with $PLAYER at rank 3 and the time text of its raw time"
# The stopwatch ran from the start of play to the twentieth drop: after
# PLAY_AFTER and before PLAY_BEFORE it started, after the last release was
# sent and before the finish was seen it stopped. Its milliseconds are whole
# ones of the game's clock: one more either way.
least=$(((last_release - PLAY_BEFORE) / 1000000 - 1))
most=$(((finish_seen - PLAY_AFTER) / 1000000 + 1))
e2e_log "$PLAYER at rank 3: '$new_text', $raw ms; play as seen from outside lasted $least to $most ms"
((raw >= least && raw <= most)) ||
    e2e_fail "$PLAYER's time is $raw ms, but play lasted $least to $most ms from the countdown's end to the last drop"

# Beside the table, the practice record holds exactly this game: its own
# final time, its rank, twenty drops and splits adding up to the time.
e2e__need sqlite3
kept=$(sqlite3 -readonly "$E2E_WORK/kiroku.db" "SELECT count(*), max(final_ms), max(rank), max(basket_drops),
    max($(printf 'split_%02d + ' {1..20}) 0) FROM games") ||
    e2e_fail "the practice record kiroku.db cannot be read after the game"
e2e_log "the practice record holds (games|final ms|rank|drops|splits' sum): $kept"
[[ $kept == "1|$raw|3|20|$raw" ]] ||
    e2e_fail "the practice record holds '$kept', not this one game: 1|$raw|3|20|$raw"
e2e_pass
