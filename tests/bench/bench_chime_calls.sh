#!/usr/bin/env bash
# The chime player's calls timed on a sound server: how long the UI thread
# spends in Play and Wake, with the device running, once it has rested, while
# the server is away and once it is back.
#
#   bench_chime_calls.sh <poterin executable> <source dir> [--sound SERVER]
#
# SERVER is pulseaudio or pipewire; without --sound it measures under both.
# Runs chime_calls (built beside this script in the build folder, or named by
# CHIME_CALLS) as the desktop tests run the game (tests/desktop/lib.sh): as an
# unprivileged player with a private sound server, SDL finding it itself. The
# tool opens the game's chime and stops to let this script stop and start the
# server, three times. It prints each call, then the median and the longest
# of each kind. It is not a test: it exits non-zero only when it could not
# measure.

usage() {
    echo "usage: $0 <poterin executable> <source dir> [--sound pulseaudio|pipewire]" >&2
    exit 2
}
[[ $# -eq 2 || ($# -eq 4 && $3 == --sound && $4 =~ ^(pulseaudio|pipewire)$) ]] || usage
if [[ $# -eq 2 ]]; then
    status=0
    for server in pulseaudio pipewire; do
        echo "=== under $server"
        bash "$0" "$1" "$2" --sound "$server" || status=1
        echo
    done
    exit "$status"
fi

# shellcheck source=../desktop/lib.sh
source "$(dirname "$0")/../desktop/lib.sh"
CHIME_CALLS=${CHIME_CALLS:-$(dirname "$(realpath "$1")")/tests/bench/chime_calls}
E2E_ARTIFACTS=${E2E_ARTIFACTS:-$(dirname "$(realpath "$1")")/bench-logs}
DESK_SOUND=$4
e2e_init "$@"
[[ -x $CHIME_CALLS ]] || e2e_fail "CHIME_CALLS does not name the chime_calls tool: '$CHIME_CALLS'"

# The tool where the player can run it, in the play folder the player owns.
e2e_copy_runtime
tool=$(desk_player_copy "$CHIME_CALLS")
[[ ${#DESK_AS_PLAYER[@]} -eq 0 ]] || chown -R "$DESK_USER:" "$E2E_WORK"

coproc CALLS {
    cd "$E2E_WORK" && exec "${DESK_AS_PLAYER[@]}" env -i "${DESK_ENV[@]}" "$tool" Tyarin.wav 2>"$E2E_ART/chime_calls.stderr"
}
E2E_SERVICE_PIDS+=("$CALLS_PID")
calls_pid=$CALLS_PID
# Kept: bash forgets the coprocess's descriptors once it has ended.
exec {from_calls}<&"${CALLS[0]}" {to_calls}>&"${CALLS[1]}"
while IFS= read -r line <&"$from_calls"; do
    case $line in
    "stop the server") desk_sound_stop; echo stopped >&"$to_calls" ;;
    "start the server") desk_sound_start; echo started >&"$to_calls" ;;
    *) echo "$line" ;;
    esac
done
wait "$calls_pid" || e2e_fail "chime_calls failed: $(cat "$E2E_ART/chime_calls.stderr")"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
