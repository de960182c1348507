#!/usr/bin/env bash
# Drop-to-chime latency benchmark: how long after the mouse button lets an
# apple go over the basket the chime starts at the sound server.
#
#   bench_chime_latency.sh <poterin executable> <source dir> [--drops N]
#
# Runs the game as the desktop tests do (tests/desktop/lib.sh): as an
# unprivileged player under openbox on a private Xvfb, with a private
# PulseAudio whose null sink takes the sound, SDL finding the server itself.
# What the sink plays is recorded from its monitor (parec, 5 ms fragments)
# with the arrival time of every fragment (chime_onsets record; the tool is
# looked for beside the game in tests/desktop/ of the build folder, or named by
# DESK_CHIME_ONSETS).
#
# After はじめ and the countdown it makes N drops (20 unless given) with the
# mouse, each long after the chime of the one before has ended, so each starts
# the chime afresh. A drop's release is sent through an xdotool reading its
# commands from a pipe, stamped just before the command is written and just
# after xdotool answers a pointer query that follows it; the chime's
# start is found in the recording (chime_onsets find) and placed in wall-clock
# time by the fragments' arrival. The latency of a drop is from the middle of
# its release stamps to the chime's start at the sink; half the stamps'
# distance is the uncertainty of that.
#
# It prints each drop, then the median, minimum and maximum latency and the
# goal: a median of at most 30 ms. It is not a test: it exits non-zero only
# when it could not measure.

[[ $# -ge 2 ]] || { echo "usage: $0 <poterin executable> <source dir> [--drops N]" >&2; exit 2; }
# shellcheck source=../desktop/lib.sh
source "$(dirname "$0")/../desktop/lib.sh"
DESK_CHIME_ONSETS=${DESK_CHIME_ONSETS:-$(dirname "$(realpath "$1")")/tests/desktop/chime_onsets}
E2E_ARTIFACTS=${E2E_ARTIFACTS:-$(dirname "$(realpath "$1")")/bench-logs}
e2e_init "$@"
DROPS=20
if ((${#E2E_ARGS[@]})); then
    [[ ${E2E_ARGS[0]} == --drops && ${E2E_ARGS[1]:-} =~ ^[1-9][0-9]?$ ]] ||
        { echo "usage: $0 <poterin executable> <source dir> [--drops N (1..20)]" >&2; exit 2; }
    DROPS=${E2E_ARGS[1]}
fi
readonly GOAL_MS=30

# The release through an xdotool that is already running: no process start
# between the stamps, and its answer to a pointer query, which the X server
# gives only after it has handled the release, closes them.
coproc XDO { LC_ALL=C.UTF-8 exec xdotool - 2>/dev/null; }
E2E_SERVICE_PIDS+=("$XDO_PID")
e2e_release() {
    e2e_stamp E2E_RELEASE_BEFORE
    printf 'mouseup 1\ngetmouselocation\n' >&"${XDO[1]}"
    read -r -t 5 _ <&"${XDO[0]}" || e2e_fail "xdotool did not answer"
    e2e_stamp E2E_RELEASE_AFTER
}

desk_play_recorded
RELEASES=()
started=$(date +%s)
while ((${#RELEASES[@]} < DROPS)); do
    (($(date +%s) - started < 120)) || e2e_fail "only ${#RELEASES[@]} drops in two minutes"
    e2e_pick_shown_apple
    if ((apple == 0)); then
        sleep 0.1
        e2e_look_apples
        continue
    fi
    e2e_carry_to_basket e2e_look_apples
    ((lit)) || continue
    RELEASES+=("$E2E_RELEASE_BEFORE $E2E_RELEASE_AFTER")
    home[apple]=1
    sleep "$CHIME_PAUSE"
    e2e_look_apples
done
read -r _ last <<<"${RELEASES[-1]}"
desk_record_stop $((last + (CHIME_MS + 500) * 1000000))
desk_onsets "$CHIME_WAV" >"$E2E_ART/onsets.txt"
printf '%s\n' "${RELEASES[@]}" >"$E2E_ART/releases.txt"

# Each drop with the first chime start after it (within a second).
echo "drop  latency ms  (release stamps ms apart)"
awk -v goal="$GOAL_MS" '
    FNR == 1 { file++ }
    file == 1 { before[++drops] = $1 / 1e6; after[drops] = $2 / 1e6; next }
    file == 2 { start[++starts] = $1 / 1e6 }
    function median(a, n,   i, j, t) {
        for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    END {
        s = 1
        for (d = 1; d <= drops; d++) {
            while (s <= starts && start[s] < before[d]) s++
            if (s > starts || start[s] - before[d] > 1000) { printf "%4d  no chime\n", d; missed++; continue }
            mid = (before[d] + after[d]) / 2
            lat[++n] = start[s] - mid; spread[n] = (after[d] - before[d]) / 2
            sorted[n] = lat[n]; half[n] = spread[n]
            printf "%4d  %10.1f  (%.1f)\n", d, lat[n], after[d] - before[d]
        }
        if (!n) { print "no drop started the chime: nothing measured"; exit 1 }
        lo = hi = lat[1]
        for (i = 2; i <= n; i++) { if (lat[i] < lo) lo = lat[i]; if (lat[i] > hi) hi = lat[i] }
        m = median(sorted, n)
        printf "\n%d drops, %d without a chime\n", drops, missed
        printf "chime latency: median %.1f ms (min %.1f, max %.1f; release known to +-%.1f ms) over %d drops -- goal at most %d ms: %s\n",
            m, lo, hi, median(half, n), n, goal, m <= goal ? "within" : "ABOVE"
    }' "$E2E_ART/releases.txt" "$E2E_ART/onsets.txt" || e2e_fail "no latency measured"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
