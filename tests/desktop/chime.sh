#!/usr/bin/env bash
# The chime at the sound server. What the server plays is recorded from before
# the game starts (the null sink's monitor) and watched as it grows (see
# chime_onsets), while apples are dropped into the basket in pairs:
#   - nothing is played before the first drop (start-up, はじめ, the countdown);
#   - the first drop of a pair comes while the chime is silent (the recording
#     has been quiet for a while): it starts the chime from its beginning,
#     once;
#   - the second apple is carried over the basket meanwhile and dropped as
#     soon as the recording shows the first drop's sound and the count shows
#     the drop, while the chime plays: it starts nothing, and the chime plays
#     on to its end.
# A drop is tied to what it started by order, not by time: the first sound the
# recording shows after a drop is that drop's, and nothing may start before
# the chime that began before it has ended. A second drop that the game took
# only after the chime had ended starts it anew, after its end in the
# recording: that pair says nothing about a drop while the chime plays and is
# made again, as is a pair the recording cannot tell (an apple that hid as it
# was pressed, a start a busy machine garbled). PAIRS pairs must be judged
# within TRIES tries. Between the first drop's sound and the second drop no
# process starts (a busy machine takes a tenth of a second for each): the
# pointer moves through an xdotool that is already running, and the recording
# and the count are read from files that the recorder and a watcher keep.
#
# usage: chime.sh <poterin executable> <source dir>
source "$(dirname "$0")/lib.sh"
# Every sample the sink plays, as it plays it (see desk_record_start).
# shellcheck disable=SC2034 # read by lib.sh
DESK_RECORD_WHOLE=1
e2e_init "$@"
desk__need_xlook

readonly PAIRS=3 TRIES=30
# A start at most this long before the end of the chime that began before it
# counts as after its end: the recording of a busy machine drops a few
# milliseconds here and there.
readonly LATE_MS=100
# The chime has ended once the recording has been quiet this long.
readonly QUIET_MS=300
# A game is over at its twentieth drop: a try that could take it past this
# many starts a new game first.
readonly GAME_DROPS=18

coproc XDO { LC_ALL=C.UTF-8 exec xdotool - 2>/dev/null; }
E2E_SERVICE_PIDS+=("$XDO_PID")
# xdo COMMAND...: runs xdotool commands (one a line) through the xdotool that
# is already running, and waits until the X server has handled them.
xdo() {
    printf '%s\n' "$@" getmouselocation >&"${XDO[1]}"
    read -r -t 10 _ <&"${XDO[0]}" || e2e_fail "xdotool did not answer"
}

desk_play_recorded
# shellcheck disable=SC2086 # the rectangle is "x y w h"
desk_watch_start count $E2E_COUNT_RECT
chime_samples=$((CHIME_MS * DESK_RATE / 1000))
late_samples=$(((CHIME_MS - LATE_MS) * DESK_RATE / 1000))

# pick_shown_apple [EXCEPT]: sets picked to an apple the last look showed,
# other than EXCEPT, taking turns so that all places get used; 0 when none
# showed.
pick_shown_apple() {
    local k n
    picked=0
    for ((k = 0; k < 20; k++)); do
        n=$(((turn + k) % 20 + 1))
        if ((n != ${1:-0} && V[n - 1] >= E2E_APPLE_SHOWN)); then
            picked=$n
            turn=$((turn + 7))
            return 0
        fi
    done
}

# press_over_basket N: presses apple N where it is and glides it onto the
# basket, without looking.
press_over_basket() {
    local ax ay bx by k moves=()
    read -r ax ay <<<"$(e2e_client_to_screen $((E2E_APPLE_LEFT[$1] + 32)) \
        $((E2E_APPLE_TOP[$1] + home[$1] * E2E_HOME_DROP + 32)))"
    # shellcheck disable=SC2086 # the middle is "x y"
    read -r bx by <<<"$(e2e_client_to_screen $E2E_BASKET_MID)"
    for k in 1 2 3; do
        moves+=("sleep 0.03" "mousemove $((ax + (bx - ax) * k / 3)) $((ay + (by - ay) * k / 3))")
    done
    xdo "mousemove $ax $ay" "sleep 0.05" "mousedown 1" "${moves[@]}"
}

# release: lets the button go; sets released to the wall-clock time after.
release() {
    xdo "mouseup 1"
    e2e_stamp released
    game_drops=$((game_drops + 1))
}

# shellcheck disable=SC2154 # rest_redness is desk_play_recorded's
# look_lit: looks up to five times until the basket is lit by an apple
# dragged over it; sets lit (0 when it never was: the apple hid as it was
# pressed, and nothing is dragged).
look_lit() {
    local k
    lit=0
    for k in 1 2 3 4 5; do
        e2e_look_apples
        if ((V[20] - V[21] >= rest_redness + 45)); then lit=$k; return 0; fi
    done
}

# wait_count_change CHANGES: waits up to 5 s until the count label has
# changed more often than CHANGES; returns 1 when it has not.
wait_count_change() {
    local deadline=$(($(date +%s) + 5))
    while desk_watched count; ((WATCH_CHANGES <= $1)); do
        (($(date +%s) <= deadline)) || return 1
        desk_nap 0.02
    done
}

# settle: the game has taken every drop made so far and whatever they played
# has ended.
settle() {
    local n
    e2e_sync_game "after a drop"
    n=$(desk_recorded)
    desk_wait_recorded $((n + DESK_RATE))
    desk_wait_quiet "$QUIET_MS"
}

# new_game: はじめ from the menu, which during play starts a new game over it
# and sets the count back to 0.
new_game() {
    e2e_log "a new game, after $game_drops drops"
    e2e_open_first_menu
    e2e_click_menu_item 0 4
    e2e_wait_play
    game_drops=0
}

# A try at a pair; sets outcome to judged, or to why the pair cannot be.
try_pair() {
    local a b from a_release changes deadline n sound wall start match onset played at sounds
    settle
    ((game_drops + 2 <= GAME_DROPS)) || new_game
    e2e_look_apples
    pick_shown_apple
    a=$picked
    ((a)) || { outcome="no apple showed"; return 0; }
    desk_watched count
    changes=$WATCH_CHANGES

    # The first drop, while the chime is silent.
    press_over_basket "$a"
    look_lit
    from=$(desk_recorded)
    release
    a_release=$released
    ((lit)) || { outcome="apple $a hid as it was pressed"; return 0; }
    home[a]=1
    drops=$((drops + 1))
    if ((drops == 1)); then
        sound=$(desk_sounds out 0 | awk -v from="$from" '$2 < from' | sed -n 1p)
        [[ -z $sound ]] ||
            e2e_fail "the server played a sound before the first drop: $sound (the drop came at sample $from)"
    fi
    # The second apple, one the last look showed, is carried over the basket
    # meanwhile.
    pick_shown_apple "$a"
    b=$picked
    ((b)) && press_over_basket "$b"

    # The second drop, as soon as the recording holds the first one's sound
    # and the count shows it.
    deadline=$(($(date +%s) + 10))
    while desk_record_status; desk_watched count; ((REC_LOUD < from || WATCH_CHANGES <= changes)); do
        if (($(date +%s) > deadline)); then
            e2e_sync_game "after a drop"
            n=$(desk_recorded)
            desk_wait_recorded $((n + 2 * DESK_RATE))
            desk_record_status
            ((REC_LOUD < from)) ||
                e2e_fail "the count did not change after drop $drops (apple $a), which played a sound"
            e2e_fail "drop $drops (apple $a) while the chime was silent played nothing: the server was silent for the $(((REC_SAMPLES - from) / DESK_RATE)) s after it"
        fi
        desk_nap 0.01
    done
    ((b)) || { outcome="no second apple showed"; return 0; }
    changes=$WATCH_CHANGES
    release
    e2e_sync_game "after a drop"
    # Taken only when the count changes again: apple b may have hidden as it
    # was pressed.
    wait_count_change "$changes" || { outcome="apple $b hid as it was pressed"; return 0; }
    home[b]=1
    drops=$((drops + 1))

    # What the server played for the pair, until it fell quiet: the first
    # drop's sound began as the chime does, and nothing started anew before
    # the chime's end.
    n=$(desk_recorded)
    desk_wait_recorded $((n > from + chime_samples ? n + DESK_RATE : from + chime_samples + DESK_RATE))
    desk_wait_quiet "$QUIET_MS"
    read -r wall start match <<<"$(desk_onsets "$CHIME_WAV" out "$from" | sed -n 1p)"
    sounds=$(desk_sounds out "$from")
    read -r _ onset _ played _ <<<"$(sed -n 1p <<<"$sounds")"
    if [[ -z $start || -z $onset ]] || ((start < onset - DESK_RATE / 100 || start > onset + DESK_RATE / 1000)); then
        outcome="the first sound after drop $((drops - 1)), at sample ${onset:-none}, did not begin as the chime does (its first start found: ${start:-none})"
        return 0
    fi
    e2e_log "drop $((drops - 1)) (apple $a, while silent) started the chime at sample $start, $(((wall - a_release) / 1000000)) ms after its release (match $match)"
    read -r _ at match <<<"$(desk_onsets "$CHIME_WAV" out $((start + 1)) | sed -n 1p)"
    if [[ -n $at ]] && ((at - start < late_samples)); then
        e2e_fail "drop $drops (apple $b) while the chime played started it again, $(((at - start) * 1000 / DESK_RATE)) ms into it (match $match)"
    fi
    if [[ -n $at ]]; then
        outcome="drop $drops came after the chime's end: it started anew $(((at - start) * 1000 / DESK_RATE)) ms after the start before"
        return 0
    fi
    if (($(wc -l <<<"$sounds") > 1)) || ((played > CHIME_MS + LATE_MS)); then
        outcome="drop $drops came after the chime's end: the server played on for $played ms, and more ($(sed 1d <<<"$sounds" | tr '\n' ' '))"
        return 0
    fi
    e2e_log "drop $drops (apple $b) $(((released - wall) / 1000000)) ms after that start, while the chime played, started nothing: $played ms of the chime were played"
    outcome=judged
}

game_drops=0 drops=0 judged=0 tries=0 released=0
while ((judged < PAIRS)); do
    ((tries < TRIES)) || e2e_fail "only $judged of $PAIRS pairs of drops could be judged in $TRIES tries"
    tries=$((tries + 1))
    try_pair
    if [[ $outcome == judged ]]; then
        judged=$((judged + 1))
        e2e_log "try $tries: pair $judged judged"
    else
        e2e_log "try $tries: not judged, $outcome: again"
    fi
done
settle
e2e_shot after-drops

# shellcheck disable=SC2086
e2e_click_control $E2E_QUIT_RECT
e2e_expect_exit 0
desk_record_stop
e2e_log "$judged pairs judged in $tries tries, $drops drops"
e2e_pass
