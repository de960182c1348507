#!/usr/bin/env bash
# The sound server stops during play and starts again, as a desktop does when
# it restarts its audio (DESK_SOUND names the server):
#   - before it stops, a drop plays the chime at the server;
#   - while it is away, drops are silent, the game answers each (the count
#     goes up) and shows no box;
#   - once it is back, the next drop plays the whole chime at the server, and
#     so does the drop after it.
# Each chime heard begins as the chime does; a drop whose recording cannot
# show how it began (a busy machine garbled it) is made again.
# What the server plays is recorded and tied to the drops by order: after
# each drop the game has answered, the server plays on for two seconds and
# falls quiet, and the recording made since just before the drop must then
# hold one sound, which began after the drop was made and lasted as long as
# the chime, less the few milliseconds a busy machine drops (see
# expect_chime_after). How quickly the game answers while the server is away
# is the chime calls benchmark's business (tests/bench), not this test's.
#
# With the session_manager cases (under PipeWire only), the server goes on
# answering but its session manager, wireplumber, is away for a while, as
# when it crashed, restarts or has not been started yet: a new stream is then
# never linked, and one that was playing is no longer pulled.
#   session_manager_start: the game starts with wireplumber away: its main
#     window comes up after the game's own wait for the device (3 s), which
#     its warning names, with its stream at the server on no sink; the
#     running time ticks on screen, drops count, and おしまい ends the game
#     with code 0 at once;
#   session_manager_rested: wireplumber stops after the device rested: the
#     running time ticks on, drops count, and おしまい ends the game with
#     code 0 at once;
#   session_manager_playing: the same, wireplumber stopping while the device
#     plays, so that the game's stream is no longer pulled.
#
# With hung_at_start (under PulseAudio), the server is stopped (SIGSTOP)
# before the game starts and goes on (SIGCONT) HUNG_S seconds later: it
# takes connections all that time but answers none, as a server that hangs.
# The game's main window comes up after the game's own wait for the device,
# while the server is still stopped; once it answers again, the first drop
# plays the whole chime at the server, through the game's one stream there,
# listed under the game's name and icon (not as ALSA's Pulse plug-in, which
# SDL falls back to when its Pulse driver gives up on the server).
#
# usage: sound_restart.sh <poterin executable> <source dir>
#            [server|session_manager_start|session_manager_rested|session_manager_playing|hung_at_start]
source "$(dirname "$0")/lib.sh"
# Every sample the sink plays, as it plays it (see desk_record_start).
# shellcheck disable=SC2034 # read by lib.sh
DESK_RECORD_WHOLE=1
e2e_init "$@"
desk__need_xlook

# The sound heard may fall short of the chime by this much, or run over it:
# a busy machine drops a few milliseconds of it here and there.
readonly SHORT_MS=150 OVER_MS=100
# Drops (or restarts) until the recording shows how a chime began.
readonly TRIES=3

# The count label as one look sees it (see desk_client_look).
count_look() {
    # shellcheck disable=SC2086 # the rectangle is "x y w h"
    desk_client_look $E2E_COUNT_RECT
}

# drop: carries a shown apple onto the basket and waits until the game
# answers: the count label changes. Sets ANSWERED to how long the answer
# took in milliseconds, for the log, and RELEASED to the wall-clock time of
# the release (see e2e_stamp). Returns 1 when the drop missed the basket
# (the apple was hidden as it was pressed).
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
    local release=$E2E_RELEASE_AFTER
    RELEASED=$release
    while :; do
        e2e_expect_running "after a drop"
        now=$(count_look)
        [[ $now != "$before" ]] && break
        (($(date +%s%N) - release < 10 * 1000000000)) ||
            e2e_fail "the count did not change within 10 s of a drop"
        sleep 0.02
    done
    ANSWERED=$((($(date +%s%N) - release) / 1000000))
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

# expect_chime_after FROM: the recording holds one sound, which began after
# sample FROM (where the drop was made) and lasted as long as the chime: the
# whole chime. Sets HEARD to "start" when the sound began as the chime begins
# (see chime_onsets find), to "unclear" when the recording cannot tell: a busy
# machine left gaps among its first milliseconds, where a server that only
# now links the stream (PipeWire, after the restart) may also eat some.
expect_chime_after() {
    local sounds onset played wall start match
    sounds=$(desk_sounds)
    [[ -n $sounds ]] || e2e_fail "no sound played at the server after the drop"
    (($(wc -l <<<"$sounds") == 1)) ||
        e2e_fail "$(wc -l <<<"$sounds") sounds played at the server, not one: $(tr '\n' ' ' <<<"$sounds")"
    read -r _ onset _ played _ <<<"$sounds"
    ((onset >= $1)) || e2e_fail "a sound played at the server before the drop (at sample $onset, the drop at $1)"
    ((played >= CHIME_MS - SHORT_MS && played <= CHIME_MS + OVER_MS)) ||
        e2e_fail "$played ms of the sound were played at the server, where the chime lasts $CHIME_MS ms"
    read -r wall start match <<<"$(desk_onsets "$CHIME_WAV" out "$1" | sed -n 1p)"
    if [[ -n $start ]] && ((start >= onset - DESK_RATE / 100 && start <= onset + DESK_RATE / 1000)); then
        HEARD=start
        e2e_log "the chime started at the server $(((wall - RELEASED) / 1000000)) ms after the release, $(((start - $1) * 1000 / DESK_RATE)) ms of recording after the apple was taken (match $match); $played ms of it were played"
    else
        HEARD=unclear
        e2e_log "a sound as long as the chime started at the server (at sample $onset, $played ms of it played), but the recording does not show how it began (first start of the chime found: ${start:-none})"
    fi
}

# drop_heard WHAT: one drop with its own recording (the first one's runs from
# the game's start), which must hold the chime (see expect_chime_after): once
# the game has answered, the recording runs on for two seconds and until the
# server has been quiet for a while.
drop_heard() {
    local from n
    ((${#DESK_RECORDERS[@]})) || desk_record_start
    from=$(desk_recorded)
    dropped "$1"
    n=$(desk_recorded)
    desk_wait_recorded $((n + 2 * DESK_RATE))
    desk_wait_quiet 300
    desk_record_stop
    expect_chime_after "$from"
}

# drop_heard_from_start WHAT: drops until the recording shows how the chime
# began, which must be as the chime begins; at most TRIES drops.
drop_heard_from_start() {
    local try
    for ((try = 1; try <= TRIES; try++)); do
        drop_heard "$1"
        [[ $HEARD == start ]] && return 0
    done
    e2e_fail "in $TRIES drops $1 the recording never showed the chime's beginning"
}

# ticking_drops WHAT: two drops while wireplumber is away; the game answers
# each, shows no box, and its running time goes on ticking meanwhile.
ticking_drops() {
    local changes n
    desk_watched elapsed
    changes=$WATCH_CHANGES
    for ((n = 1; n <= 2; n++)); do
        dropped "$n $1"
        expect_no_box "$1"
    done
    local deadline=$((EPOCHSECONDS + 10))
    while desk_watched elapsed; ((WATCH_CHANGES < changes + 2)); do
        ((EPOCHSECONDS <= deadline)) || e2e_fail "the running time stopped on screen $1"
        desk_nap 0.1
    done
}

# no_stream_left: waits until the server holds no stream of the game: its
# device rested, and the streams that waited for wireplumber gave up.
no_stream_left() {
    local deadline=$((EPOCHSECONDS + 90)) streams
    while streams=$(desk_as_player pactl list short sink-inputs) && [[ -n $streams ]]; do
        ((EPOCHSECONDS <= deadline)) || e2e_fail "the game's streams stayed at the server: $streams"
        desk_nap 0.5
    done
}

# Where the game waits on a server that links no stream, the sound library
# holds the waiting thread for some 30 s, or for ever in a close: "at once"
# and "after the game's own wait" are judged well below that, with room for a
# busy machine's start-up and scheduling. How long the quit takes on a quiet
# machine is in the log (a fifth to a half of a second here).
readonly QUIT_LIMIT_MS=5000 WINDOW_LIMIT_MS=12000

# How much sooner than the game's own wait for the device its main window
# may come up, for the clocks of the game and of the test.
readonly WAIT_MARGIN_MS=200

# expect_start_waited TOOK_MS: the game's start waited for the device as long
# as it waits at most, which its warning names: the server readied none, and
# the main window came up TOOK_MS after the game was started, no sooner.
expect_start_waited() {
    local wait
    wait=$(sed -n 's/.*the sound server has readied no device within \([0-9][0-9]*\) ms.*/\1/p' \
        "$E2E_ART/game.stderr" | head -n1)
    [[ -n $wait ]] || e2e_fail "the game's start did not warn that it found no device: the server readied one"
    (($1 >= wait - WAIT_MARGIN_MS)) ||
        e2e_fail "the main window came up $1 ms after the start, sooner than the game's wait for the device ($wait ms)"
    e2e_log "the game's start waited $wait ms for a device, which the server did not ready"
}

# expect_stream_unlinked WHEN: the server holds the game's stream (the only
# one of the unrecorded session) and has linked it to no sink: the Pulse
# service shows its sink as the invalid index.
expect_stream_unlinked() {
    local deadline=$((EPOCHSECONDS + 10)) streams
    while :; do
        streams=$(desk_as_player pactl list short sink-inputs) || e2e_fail "the server does not list its streams $1"
        [[ -z $streams ]] || break
        ((EPOCHSECONDS <= deadline)) || e2e_fail "the server shows no stream of the game $1"
        desk_nap 0.1
    done
    ! awk '$2 != 4294967295 { found = 1 } END { exit !found }' <<<"$streams" ||
        e2e_fail "the server linked the game's stream to a sink $1: $(tr '\t\n' '  ' <<<"$streams")"
    e2e_log "the game's stream is at the server on no sink $1"
}

# quit_at_once WHEN: おしまい ends the game with code 0 well before the sound
# library would let a waiting thread go.
quit_at_once() {
    local clicked took
    e2e_stamp clicked
    # shellcheck disable=SC2086
    e2e_click_control $E2E_QUIT_RECT
    e2e_expect_exit 0 10
    took=$(e2e_ms_since "$clicked")
    e2e_log "the game ended $took ms after おしまい $1"
    ((took <= QUIT_LIMIT_MS)) || e2e_fail "the game took $took ms to end after おしまい $1"
    e2e_pass
}

# How long hung_at_start keeps the server stopped: longer than SDL waits for
# a server at the start of its Pulse driver (30 s).
readonly HUNG_S=45

# process_state PID: the state letter of a process (T: stopped).
process_state() {
    local stat
    read -r stat <"/proc/$1/stat" || e2e_fail "no process $1"
    stat=${stat##*) }
    echo "${stat%% *}"
}

# expect_stream_named WHEN: the server holds one stream of the game, under
# the game's name and the installed icon's.
expect_stream_named() {
    local streams
    streams=$(desk_game_streams)
    desk_as_player pactl list sink-inputs >"$E2E_ART/sink-inputs.txt"
    e2e_log "the game's streams (name|icon) $1: ${streams:-none}"
    [[ -n $streams ]] || e2e_fail "the server lists no stream of the game $1 (see sink-inputs.txt)"
    (($(wc -l <<<"$streams") == 1)) || e2e_fail "the game holds more than one stream $1: $(tr '\n' ' ' <<<"$streams")"
    [[ $streams == '"ぽてりん"|"poterin"' ]] ||
        e2e_fail "the game's stream is listed as $streams $1, expected \"ぽてりん\"|\"poterin\""
}

# wireplumber is not started again here: one started after another was
# stopped, or late in a session, was seen to link nothing at all for minutes
# (Debian 12's 0.4.13 on a null sink), the recorder's stream included, so
# that nothing could be heard. How the game finds a stream no longer pulled
# and plays on a new one once the server can play is the media tier's
# (SoundServerTest), against a fake server.
case ${E2E_ARGS[0]:-server} in
server) ;;
session_manager_start)
    desk_session_manager_stop
    started=${EPOCHREALTIME/[.,]/}
    # Unrecorded: the recorder's stream needs wireplumber as the game's does.
    desk_start_recorded unrecorded
    took=$(((${EPOCHREALTIME/[.,]/} - started) / 1000))
    e2e_log "with wireplumber away the main window came up in $took ms"
    expect_start_waited "$took"
    ((took <= WINDOW_LIMIT_MS)) || e2e_fail "with wireplumber away the main window took $took ms to come up"
    expect_stream_unlinked "at the start with wireplumber away"
    expect_no_box "at the start with wireplumber away"
    desk_begin_game
    # shellcheck disable=SC2086 # the rectangle is "x y w h"
    desk_watch_start elapsed $E2E_ELAPSED_RECT
    ticking_drops "while wireplumber is away from the start"
    quit_at_once "with wireplumber away from the start"
    ;;
session_manager_rested | session_manager_playing)
    desk_play_recorded
    drop_heard_from_start "before wireplumber goes"
    # shellcheck disable=SC2086 # the rectangle is "x y w h"
    desk_watch_start elapsed $E2E_ELAPSED_RECT
    [[ ${E2E_ARGS[0]} == session_manager_playing ]] || no_stream_left
    desk_session_manager_stop
    ticking_drops "while wireplumber is away"
    quit_at_once "with wireplumber away"
    ;;
hung_at_start)
    [[ ${DESK_SOUND:-pulseaudio} == pulseaudio ]] || e2e_fail "hung_at_start stops PulseAudio"
    pulse=${DESK_SOUND_PIDS[0]}
    kill -STOP "$pulse"
    stopped=${EPOCHREALTIME/[.,]/}
    [[ $(process_state "$pulse") == T ]] || e2e_fail "PulseAudio (pid $pulse) did not stop"
    e2e_log "PulseAudio (pid $pulse) stopped"
    # Unrecorded: the recorder could not connect to the stopped server.
    desk_start_recorded unrecorded
    took=$(((${EPOCHREALTIME/[.,]/} - stopped) / 1000))
    e2e_log "with PulseAudio stopped the main window came up in $took ms"
    [[ $(process_state "$pulse") == T ]] || e2e_fail "PulseAudio went on before the main window came up"
    expect_start_waited "$took"
    ((took <= WINDOW_LIMIT_MS)) || e2e_fail "with PulseAudio stopped the main window took $took ms to come up"
    expect_no_box "with PulseAudio stopped at the start"
    while (((${EPOCHREALTIME/[.,]/} - stopped) / 1000000 < HUNG_S)); do
        e2e_expect_running "while PulseAudio was stopped"
        desk_nap 0.5
    done
    [[ $(process_state "$pulse") == T ]] || e2e_fail "PulseAudio went on by itself"
    kill -CONT "$pulse"
    desk_as_player pactl info >/dev/null || e2e_fail "PulseAudio does not answer after it went on"
    e2e_log "PulseAudio went on $(((${EPOCHREALTIME/[.,]/} - stopped) / 1000)) ms after it stopped"
    desk_begin_game
    drop_heard_from_start "after PulseAudio went on"
    expect_stream_named "after PulseAudio went on"
    expect_no_box "after PulseAudio went on"
    quit_at_once "after PulseAudio went on"
    ;;
*) e2e_fail "unknown case '${E2E_ARGS[0]}'" ;;
esac

desk_play_recorded
drop_heard_from_start "before the restart"

# The server stops and starts again; the first drop after that opens the
# game's device anew, and the recording must show that chime's beginning too:
# while it does not, the server is restarted again, at most TRIES times.
for ((cycle = 1; ; cycle++)); do
    desk_sound_stop
    for ((n = 1; n <= (cycle == 1 ? 2 : 1); n++)); do
        dropped "$n while the sound server is away"
        expect_no_box "with the sound server away"
    done
    desk_sound_start
    drop_heard "1 after the restart"
    [[ $HEARD == start ]] && break
    ((cycle < TRIES)) || e2e_fail "after $TRIES restarts the recording never showed the beginning of the first chime after a restart"
done
drop_heard_from_start "2 after the restart"
expect_no_box "after the restart"

# shellcheck disable=SC2086
e2e_click_control $E2E_QUIT_RECT
e2e_expect_exit 0
e2e_pass
