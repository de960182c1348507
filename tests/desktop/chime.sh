#!/usr/bin/env bash
# The chime at the sound server. What the server plays is recorded from before
# the game starts (the null sink's monitor) while apples are dropped into the
# basket in pairs: a drop, at once a second one, then a pause longer than the
# chime. The chime's starts are then found in the recording (chime_onsets) and
# set against the drops:
#   - nothing is played before the first drop (start-up, はじめ, the countdown);
#   - a drop while the chime is silent starts it from its beginning at the
#     server, once, soon after the release (within 300 ms);
#   - a drop while the chime still plays (less than its length after the drop
#     that started it) starts nothing: the chime plays on. Drops within 100 ms
#     of the chime's end may go either way and are not judged.
# At least three drops of each kind must have been judged.
#
# usage: chime.sh <poterin executable> <source dir>
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

readonly PAIRS=6
readonly WITHIN_MS=300 UNSURE_MS=100

desk_play_recorded

# drop: carries a shown apple onto the basket; a drop that was made is added
# to DROPS as its release time (when the release had been sent).
DROPS=()
drop() {
    e2e_pick_shown_apple
    ((apple)) || { e2e_look_apples; return 0; }
    e2e_carry_to_basket e2e_look_apples
    ((lit)) || return 0
    DROPS+=("$E2E_RELEASE_AFTER")
    home[apple]=1
    V[apple - 1]=0
}

pairs=0 started=$(date +%s)
while ((pairs < PAIRS)); do
    (($(date +%s) - started < 60)) || e2e_fail "only $pairs pairs of drops in a minute (${#DROPS[@]} drops)"
    before=${#DROPS[@]}
    drop
    ((${#DROPS[@]} > before)) || continue
    drop
    pairs=$((pairs + 1))
    if ((${#DROPS[@]} == before + 2)); then
        e2e_log "pair $pairs: drops $(((DROPS[-1] - DROPS[-2]) / 1000000)) ms apart"
    fi
    sleep "$CHIME_PAUSE"
    e2e_look_apples
done
e2e_shot after-drops
desk_record_stop $((DROPS[-1] + (CHIME_MS + 500) * 1000000))
# shellcheck disable=SC2086
e2e_click_control $E2E_QUIT_RECT
e2e_expect_exit 0

desk_onsets "$CHIME_WAV" >"$E2E_ART/onsets.txt"
printf '%s\n' "${DROPS[@]}" >"$E2E_ART/drops.txt"
e2e_log "${#DROPS[@]} drops, $(wc -l <"$E2E_ART/onsets.txt") starts of the chime in the recording"

# Each start belongs to the last drop before it; the drops are judged by the
# chime's state at their time, as the game sees it: playing from the drop
# that started it until the chime's length later.
verdict=$(awk -v within="$WITHIN_MS" -v unsure="$UNSURE_MS" -v length_ms="$CHIME_MS" '
    FNR == 1 { file++ }
    file == 1 { drop[++drops] = $1 / 1e6; next }
    file == 2 { start[++starts] = $1 / 1e6; match_of[starts] = $3 }
    END {
        d = 1
        for (s = 1; s <= starts; s++) {
            while (d < drops && drop[d + 1] <= start[s] + 5) d++
            if (start[s] < drop[1] - 5) {
                printf "FAIL the chime started %.0f ms before the first drop\n", drop[1] - start[s]; bad++; continue
            }
            late = start[s] - drop[d]
            if (late > within) {
                printf "FAIL the chime started %.0f ms after drop %d, too late to be its\n", late, d; bad++; continue
            }
            owned[d]++
            printf "start %d: %.0f ms after drop %d (match %s)\n", s, late, d, match_of[s]
        }
        playing_until = -1e18
        for (d = 1; d <= drops; d++) {
            if (drop[d] >= playing_until + unsure) kind = "silent"
            else if (drop[d] < playing_until - unsure) kind = "playing"
            else kind = "unsure"
            n = owned[d] + 0
            printf "drop %d at +%.0f ms, chime %s: %d start(s)\n", d, drop[d] - drop[1], kind, n
            if (kind == "silent") { judged_silent++; if (n != 1) { printf "FAIL drop %d while the chime was silent started it %d times\n", d, n; bad++ } }
            if (kind == "playing") { judged_playing++; if (n != 0) { printf "FAIL drop %d while the chime played started it again\n", d; bad++ } }
            if (n > 1) { printf "FAIL drop %d started the chime %d times\n", d, n; bad++ }
            if (n >= 1) playing_until = drop[d] + length_ms
        }
        printf "judged %d drops while silent, %d while playing\n", judged_silent, judged_playing
        if (judged_silent < 3 || judged_playing < 3) { print "FAIL too few drops of each kind were judged"; bad++ }
        print bad ? "BAD" : "GOOD"
    }' "$E2E_ART/drops.txt" "$E2E_ART/onsets.txt")
e2e_log "$verdict"
if [[ $(tail -n1 <<<"$verdict") != GOOD ]]; then
    e2e_fail "the chime was not played as the drops ask: $(grep '^FAIL' <<<"$verdict" | head -n1)"
fi
e2e_pass
