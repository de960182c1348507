#!/usr/bin/env bash
# The sound server stops during play and starts again, as a desktop does when
# it restarts its audio (DESK_SOUND names the server):
#   - before it stops, a drop plays the chime at the server;
#   - while it is away, drops are silent, the game answers each (the count
#     goes up) within a second and shows no box;
#   - once it is back, the next drop plays the whole chime at the server,
#     starting soon after the release (within 300 ms), and so does the drop
#     after it.
#
# usage: sound_restart.sh <poterin executable> <source dir>
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

readonly WITHIN_MS=300 ANSWER_MS=1000

desk_play_recorded

# The count label as one look sees it: its green (lowered by the red
# figure's ink) and how many columns hold ink. A drop changes both.
count_look() {
    e2e_client_stats main "green $E2E_COUNT_RECT" "columns:FF0000:40% $E2E_COUNT_RECT"
}

# drop: carries a shown apple onto the basket and waits until the game
# answers: the count label changes. Sets RELEASE to the release time and
# ANSWERED to how long the answer took in milliseconds. Returns 1 when the
# drop missed the basket (the apple was hidden as it was pressed).
drop() {
    local before now
    while :; do
        e2e_pick_shown_apple
        ((apple)) && break
        sleep 0.1
        e2e_look_apples
    done
    before=$(count_look)
    e2e_carry_to_basket e2e_look_apples
    ((lit)) || { e2e_look_apples; return 1; }
    RELEASE=$E2E_RELEASE_AFTER
    while :; do
        e2e_expect_running "after a drop"
        now=$(count_look)
        [[ $now != "$before" ]] && break
        (($(date +%s%N) - RELEASE < 10 * 1000000000)) ||
            e2e_fail "the count did not change within 10 s of a drop"
        sleep 0.02
    done
    ANSWERED=$((($(date +%s%N) - RELEASE) / 1000000))
    home[apple]=1
    e2e_look_apples
}

# dropped WHAT: one drop, which must hit the basket; logs how it was answered.
dropped() {
    until drop; do e2e_log "a drop missed the basket: again"; done
    e2e_log "drop $1: the count changed ${ANSWERED} ms after the release"
}

# expect_no_box WHEN: the game shows no window but its main window.
expect_no_box() {
    local others
    others=$(e2e_find_windows '' | grep -vx "$MAIN_WID" || true)
    [[ -z $others ]] || e2e_fail "$1 the game shows another window: $(e2e_window_name "$(head -n1 <<<"$others")")"
}

# expect_chime_after RELEASE: the recording made since holds one sound, which
# starts within WITHIN_MS of the release and lasts as long as the chime, give
# or take 100 ms: the whole chime, at its pace.
expect_chime_after() {
    local sounds at length late
    sounds=$(desk_sounds)
    [[ -n $sounds ]] || e2e_fail "no sound started at the server after the drop"
    (($(wc -l <<<"$sounds") == 1)) ||
        e2e_fail "$(wc -l <<<"$sounds") sounds started at the server after the drop, not one: $(tr '\n' ' ' <<<"$sounds")"
    read -r at _ length <<<"$sounds"
    late=$(((at - $1) / 1000000))
    e2e_log "the chime started at the server $late ms after the release and lasted $length ms"
    ((late >= -5 && late <= WITHIN_MS)) ||
        e2e_fail "the chime started at the server $late ms after the release, not within $WITHIN_MS ms"
    ((length >= CHIME_MS - 100 && length <= CHIME_MS + 100)) ||
        e2e_fail "the sound at the server lasted $length ms, where the chime lasts $CHIME_MS ms"
}

# One drop with its own recording: the chime must start at the server.
drop_heard() {
    dropped "$1"
    desk_record_stop $((RELEASE + (CHIME_MS + 500) * 1000000))
    expect_chime_after "$RELEASE"
}

drop_heard "before the restart"

desk_sound_stop
for n in 1 2; do
    dropped "$n while the sound server is away"
    ((ANSWERED <= ANSWER_MS)) ||
        e2e_fail "with the sound server away the game took $ANSWERED ms to answer a drop"
    expect_no_box "with the sound server away"
done

desk_sound_start
for n in 1 2; do
    desk_record_start
    drop_heard "$n after the restart"
done
expect_no_box "after the restart"

# shellcheck disable=SC2086
e2e_click_control $E2E_QUIT_RECT
e2e_expect_exit 0
e2e_pass
