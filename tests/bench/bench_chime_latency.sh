#!/usr/bin/env bash
# Drop-to-chime latency benchmark: how long after the mouse button lets an
# apple go over the basket the chime starts at the sound server, beside a
# reference player started at the same moment through the same server.
#
#   bench_chime_latency.sh <poterin executable> <source dir> [--drops N] [--sound SERVER] [--driver NAME]
#
# SERVER is pulseaudio or pipewire; without --sound it measures under both,
# one after the other, and prints their summaries together at the end. With
# --driver the game runs with SDL_AUDIODRIVER=NAME, as a player may set it
# (pipewire: SDL's own PipeWire driver in place of its Pulse driver).
#
# Runs the game as the desktop tests do (tests/desktop/lib.sh): as an
# unprivileged player under openbox on a private Xvfb, with a private sound
# server (PulseAudio, or PipeWire with wireplumber and pipewire-pulse) whose
# null sink "out" takes the sound, SDL finding the server itself. What the
# sink plays is recorded from its monitor (parec, 5 ms fragments) with the
# arrival time of every fragment (chime_onsets record; the tool is looked for
# beside the game in tests/desktop/ of the build folder, or named by
# DESK_CHIME_ONSETS).
#
# After はじめ and the countdown it makes N drops (20 unless given) with the
# mouse, each long after the chime of the one before has ended, so each starts
# the chime afresh. The last fifth of them wait until the game's device has
# rested (its stream gone from the server), as it does after 10 s of quiet,
# and are counted apart: the first drop after a pause. A drop's release is sent through an xdotool reading its
# commands from a pipe, stamped just before the command is written and just
# after xdotool answers a pointer query that follows it; the chime's
# start, its first sample out of silence, is found in the recording
# (chime_onsets sounds) and placed in wall-clock time by the fragments'
# arrival. The latency of a drop is from the middle of
# its release stamps to the chime's start at the sink; half the stamps'
# distance is the uncertainty of that.
#
# At each release, right after the command is written, a reference player
# starts playing the same wave into a second null sink of the same server,
# "ref", recorded the same way: paplay, and under PipeWire also its own
# pw-play, taking turns drop by drop. Each asks for the game's buffer, 512
# frames. Its latency runs from the moment it was started (a process start
# and a connection to the server included) to its first sample at the sink;
# the game's latency less the reference's at the same drop is what the game
# adds to what the server costs.
#
# It prints each drop, then the median, minimum and maximum latency of the
# game and of each reference, and the goal: a median of at most 30 ms for the
# game. It is not a test: it exits non-zero only when it could not measure.

usage() {
    echo "usage: $0 <poterin executable> <source dir> [--drops N (1..20)] [--sound pulseaudio|pipewire] [--driver NAME]" >&2
    exit 2
}
[[ $# -ge 2 ]] || usage
DROPS=20 SOUND='' DRIVER=''
args=("${@:3}")
for ((i = 0; i < ${#args[@]}; i += 2)); do
    case ${args[i]} in
    --drops) [[ ${args[i + 1]:-} =~ ^[1-9][0-9]?$ && ${args[i + 1]} -le 20 ]] || usage; DROPS=${args[i + 1]} ;;
    --sound) [[ ${args[i + 1]:-} =~ ^(pulseaudio|pipewire)$ ]] || usage; SOUND=${args[i + 1]} ;;
    --driver) [[ ${args[i + 1]:-} =~ ^[a-z]+$ ]] || usage; DRIVER=${args[i + 1]} ;;
    *) usage ;;
    esac
done

# Without --sound: each server in a run of its own, then their summaries.
if [[ -z $SOUND ]]; then
    summary=$(mktemp)
    trap 'rm -f "$summary"' EXIT
    status=0
    for server in pulseaudio pipewire; do
        echo "=== under $server"
        bash "$0" "$1" "$2" --drops "$DROPS" --sound "$server" ${DRIVER:+--driver "$DRIVER"} | tee -a "$summary"
        ((PIPESTATUS[0] == 0)) || status=1
        echo
    done
    echo "=== both servers"
    grep -E '^(chime latency|reference) ' "$summary"
    exit "$status"
fi

# shellcheck source=../desktop/lib.sh
source "$(dirname "$0")/../desktop/lib.sh"
DESK_CHIME_ONSETS=${DESK_CHIME_ONSETS:-$(dirname "$(realpath "$1")")/tests/desktop/chime_onsets}
E2E_ARTIFACTS=${E2E_ARTIFACTS:-$(dirname "$(realpath "$1")")/bench-logs}
DESK_SOUND=$SOUND
e2e_init "$@"
[[ -z $DRIVER ]] || DESK_GAME_ENV+=("SDL_AUDIODRIVER=$DRIVER")
readonly GOAL_MS=30
case $SOUND in
pulseaudio) SERVER=PulseAudio REFERENCES=(paplay) ;;
pipewire) SERVER=PipeWire REFERENCES=(pw-play paplay) ;;
esac
e2e__need "${REFERENCES[@]}"

# reference_start NAME: starts the reference player NAME on the chime, into
# the sink "ref", in the background.
REFERENCE_PIDS=()
reference_start() {
    local player=(paplay -d ref --latency=1024)
    [[ $1 == pw-play ]] && player=(pw-play --target=ref --latency=512)
    desk_as_player "${player[@]}" "$E2E_WORK/Tyarin.wav" >>"$E2E_ART/reference.log" 2>&1 </dev/null &
    REFERENCE_PIDS+=("$!")
}

# The release through an xdotool that is already running: no process start
# between the stamps, and its answer to a pointer query, which the X server
# gives only after it has handled the release, closes them. The reference
# starts in between.
coproc XDO { LC_ALL=C.UTF-8 exec xdotool - 2>/dev/null; }
E2E_SERVICE_PIDS+=("$XDO_PID")
e2e_release() {
    e2e_stamp E2E_RELEASE_BEFORE
    printf 'mouseup 1\ngetmouselocation\n' >&"${XDO[1]}"
    e2e_stamp REFERENCE_STARTED
    reference_start "$REFERENCE"
    read -r -t 5 _ <&"${XDO[0]}" || e2e_fail "xdotool did not answer"
    e2e_stamp E2E_RELEASE_AFTER
}

desk_as_player pactl load-module module-null-sink sink_name=ref >/dev/null ||
    e2e_fail "the server did not make the reference's sink"
desk_as_player pactl set-default-sink out
desk_play_recorded
desk_record_start ref
# game_streams: how many streams the game holds at the server.
game_streams() {
    desk_as_player pactl list sink-inputs |
        awk -v pid="\"$E2E_GAME_PID\"" '$1 == "application.process.id" && $3 == pid { n++ } END { print n + 0 }'
}

# The last fifth of the drops come once the game's device has rested (its
# stream gone from the server, some 10 s after the chime before).
RESTED=$((DROPS / 5))
RELEASES=()
started=$(date +%s)
while ((${#RELEASES[@]} < DROPS)); do
    (($(date +%s) - started < 240)) || e2e_fail "only ${#RELEASES[@]} drops in four minutes"
    e2e_pick_shown_apple
    if ((apple == 0)); then
        sleep 0.1
        e2e_look_apples
        continue
    fi
    kind=running
    if ((${#RELEASES[@]} >= DROPS - RESTED)); then
        kind=rested
        for ((i = 0; i < 300; i++)); do
            (($(game_streams) == 0)) && break
            sleep 0.1
        done
        (($(game_streams) == 0)) || e2e_fail "the game's device did not rest within 30 s"
    fi
    REFERENCE=${REFERENCES[${#RELEASES[@]} % ${#REFERENCES[@]}]}
    e2e_carry_to_basket e2e_look_apples
    if ((!lit)); then
        # The release went to the tree: a reference started all the same.
        sleep "$CHIME_PAUSE"
        e2e_look_apples
        continue
    fi
    RELEASES+=("$E2E_RELEASE_BEFORE $E2E_RELEASE_AFTER $REFERENCE_STARTED $REFERENCE $kind")
    home[apple]=1
    sleep "$CHIME_PAUSE"
    e2e_look_apples
done
for pid in "${REFERENCE_PIDS[@]}"; do wait "$pid" || e2e_fail "a reference player failed (see $E2E_ART/reference.log)"; done
read -r _ last _ <<<"${RELEASES[-1]}"
desk_record_stop $((last + (CHIME_MS + 500) * 1000000))
desk_sounds >"$E2E_ART/onsets.txt"
desk_sounds ref >"$E2E_ART/reference-onsets.txt"
printf '%s\n' "${RELEASES[@]}" >"$E2E_ART/releases.txt"

# Each drop with the first start of the chime after its release, and of the
# reference after its start (within a second).
echo "drop  latency ms  (release stamps ms apart)  reference  latency ms  game less reference ms"
awk -v goal="$GOAL_MS" -v server="$SERVER" '
    FNR == 1 { file++ }
    file == 1 { before[++drops] = $1 / 1e6; after[drops] = $2 / 1e6; ref_at[drops] = $3 / 1e6; ref[drops] = $4; kind[drops] = $5; next }
    file == 2 { start[++starts] = $1 / 1e6; next }
    file == 3 { ref_start[++ref_starts] = $1 / 1e6 }
    function median(a, n,   i, j, t, b) {
        for (i = 1; i <= n; i++) b[i] = a[i]
        for (i = 2; i <= n; i++) for (j = i; j > 1 && b[j - 1] > b[j]; j--) { t = b[j]; b[j] = b[j - 1]; b[j - 1] = t }
        return n % 2 ? b[(n + 1) / 2] : (b[n / 2] + b[n / 2 + 1]) / 2
    }
    function lowest(a, n,   i, m) { m = a[1]; for (i = 2; i <= n; i++) if (a[i] < m) m = a[i]; return m }
    function highest(a, n,   i, m) { m = a[1]; for (i = 2; i <= n; i++) if (a[i] > m) m = a[i]; return m }
    # first(list, count, from): the index of the first start at or after from
    # within a second, or 0.
    function first(list, count, from,   s) {
        for (s = 1; s <= count; s++) if (list[s] >= from) return list[s] - from <= 1000 ? s : 0
        return 0
    }
    END {
        for (d = 1; d <= drops; d++) {
            line = sprintf("%4d", d)
            s = first(start, starts, before[d])
            if (s) {
                game = start[s] - (before[d] + after[d]) / 2
                if (kind[d] == "rested") {
                    rested[++nr] = game
                } else {
                    lat[++n] = game; half[n] = (after[d] - before[d]) / 2
                }
                line = line sprintf("  %10.1f  (%.1f)", game, after[d] - before[d])
            } else {
                line = line "    no chime"; missed++
            }
            r = first(ref_start, ref_starts, ref_at[d])
            name = ref[d]
            if (!(name in seen)) { seen[name] = 1; names[++kinds] = name }
            if (r) {
                reference = ref_start[r] - ref_at[d]
                k = ++count[name]; rlat[name, k] = reference
                line = line sprintf("  %-8s  %10.1f", name, reference)
                if (s) line = line sprintf("  %10.1f", game - reference)
                if (s && kind[d] != "rested") { k = ++dcount[name]; diff[name, k] = game - reference }
            } else {
                line = line sprintf("  %-8s  no sound", name)
            }
            print line (kind[d] == "rested" ? "  after the device rested" : "")
        }
        if (!n) { print "no drop started the chime: nothing measured"; exit 1 }
        m = median(lat, n)
        printf "\n%d drops, %d without a chime\n", drops, missed
        printf "chime latency under %s: median %.1f ms (min %.1f, max %.1f; release known to +-%.1f ms) over %d drops -- goal at most %d ms: %s\n",
            server, m, lowest(lat, n), highest(lat, n), median(half, n), n, goal, m <= goal ? "within" : "ABOVE"
        if (nr)
            printf "chime latency after the device rested under %s: median %.1f ms (min %.1f, max %.1f) over %d drops\n",
                server, median(rested, nr), lowest(rested, nr), highest(rested, nr), nr
        for (i = 1; i <= kinds; i++) {
            name = names[i]
            if (!count[name]) { printf "reference %s under %s: no sound\n", name, server; continue }
            delete a; delete b
            for (k = 1; k <= count[name]; k++) a[k] = rlat[name, k]
            for (k = 1; k <= dcount[name]; k++) b[k] = diff[name, k]
            printf "reference %s under %s: median %.1f ms (min %.1f, max %.1f) over %d drops; the game less %s at the same drop (device running): median %.1f ms\n",
                name, server, median(a, count[name]), lowest(a, count[name]), highest(a, count[name]), count[name],
                name, dcount[name] ? median(b, dcount[name]) : 0
        }
    }' "$E2E_ART/releases.txt" "$E2E_ART/onsets.txt" "$E2E_ART/reference-onsets.txt" || e2e_fail "no latency measured"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
