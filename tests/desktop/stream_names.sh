#!/usr/bin/env bash
# The game's sound stream in the desktop's volume mixer: from start-up the game
# holds one playback stream on the sound server, and the server lists it
# (pactl list sink-inputs, which mixers read) under the game's name
# (application.name "ぽてりん") and the installed icon's name
# (application.icon_name "poterin"). Names a player sets instead are kept:
# the media tier's table shows that.
#
# usage: stream_names.sh <poterin executable> <source dir>
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
readonly want_name='ぽてりん' want_icon=poterin

e2e_copy_all
e2e_start_game

# The game's streams: "<name>|<icon>" for each sink input of the game's
# process. The stream comes up as the game starts, before its window, and
# goes once the device has rested after 10 s of quiet: it is looked for from
# the start on, until it is there.
streams=''
deadline=$(($(date +%s) + 20))
while :; do
    e2e_expect_running "before its stream came up"
    streams=$(desk_game_streams)
    [[ -n $streams ]] && break
    (($(date +%s) <= deadline)) || break
    desk_nap 0.1
done
desk_as_player pactl list sink-inputs >"$E2E_ART/sink-inputs.txt"
e2e_log "the game's streams (name|icon): ${streams:-none}"
[[ -n $streams ]] || e2e_fail "the sound server listed no stream of the game within 20 s of its start (see sink-inputs.txt)"
(($(wc -l <<<"$streams") == 1)) || e2e_fail "the game holds more than one stream: $streams"
[[ $streams == "\"$want_name\"|\"$want_icon\"" ]] ||
    e2e_fail "the game's stream is listed as $streams, expected \"$want_name\"|\"$want_icon\""

e2e_wait_main_window

# shellcheck disable=SC2086
e2e_click_control $E2E_QUIT_RECT
e2e_expect_exit 0
e2e_pass
