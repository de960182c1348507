#!/usr/bin/env bash
# Start-up when the drop sound cannot be opened: the program shows one box
# titled "アプリケーション エラー" and nothing else. The main window never shows,
# and besttime.txt is never read: it is missing here, yet no "poterin" box about
# it comes up, before or after the error box. Return closes the box and the
# program ends with code 1, leaving the working folder as it was.
#
# usage: sound_fatal.sh <poterin executable> <source dir> <case>
#   case  wav_missing      no Tyarin.wav (which waves the game refuses, and
#                          why, is the media tier's table)
#         no_sound_library the real Tyarin.wav, but the sound library the
#                          game links is no library: the dynamic loader finds
#                          a text file by its name first and refuses to start
#                          the game. No window at all comes up; the exit code
#                          is the loader's, 127, and its message names the
#                          library. (The Debian package depends on the
#                          library, so a player's system has it.)
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
case_name=${E2E_ARGS[0]:?usage: $0 <poterin> <source dir> wav_missing|no_sound_library}

readonly FATAL_TITLE='アプリケーション エラー'
readonly SOUND_LIBRARY=libSDL2-2.0.so.0

e2e_copy_runtime
case "$case_name" in
wav_missing) rm "$E2E_WORK/Tyarin.wav" ;;
no_sound_library)
    mkdir "$E2E_TMP/lib"
    printf 'This is not a library.\n' >"$E2E_TMP/lib/$SOUND_LIBRARY"
    export LD_LIBRARY_PATH=$E2E_TMP/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
    ;;
*) e2e_fail "unknown case '$case_name'" ;;
esac
[[ ! -e "$E2E_WORK/besttime.txt" ]] || e2e_fail "besttime.txt must be missing for this test"
listing_before=$(cd "$E2E_WORK" && ls -A)
wav_before=$(e2e_file_state Tyarin.wav)

# no_other_window WHEN: fails when the main window or a "poterin" box is shown.
no_other_window() {
    local ids
    ids=$(e2e_visible_windows "^${E2E_MAIN_TITLE}\$")
    [[ -z "$ids" ]] || e2e_fail "the main window is shown $1 (windows $ids)"
    ids=$(e2e_visible_windows "^${E2E_ERROR_BOX_TITLE}\$")
    [[ -z "$ids" ]] || e2e_fail "a '$E2E_ERROR_BOX_TITLE' box about besttime.txt is shown $1 (windows $ids)"
}

# folder_unchanged: the working folder holds what it held before the start.
folder_unchanged() {
    local listing_after
    listing_after=$(cd "$E2E_WORK" && ls -A)
    [[ "$listing_after" == "$listing_before" ]] ||
        e2e_fail "the working folder changed: before [$listing_before], after [$listing_after]"
    [[ "$(e2e_file_state Tyarin.wav)" == "$wav_before" ]] || e2e_fail "Tyarin.wav changed"
}

e2e_start_game
if [[ $case_name == no_sound_library ]]; then
    # The dynamic loader refuses the program before it runs: nothing of the
    # game comes up, and the loader's message names the library.
    deadline=$(($(date +%s) + 20))
    while e2e_game_running; do
        no_other_window "before the game ended"
        [[ -z "$(e2e_find_windows '')" ]] || e2e_fail "the game shows a window: $(e2e_describe_windows)"
        (($(date +%s) <= deadline)) || e2e_fail "the game still runs 20 s after its start"
        sleep 0.05
    done
    e2e_expect_exit 127
    grep -qF "$SOUND_LIBRARY" "$E2E_ART/game.stderr" ||
        e2e_fail "the loader's message does not name $SOUND_LIBRARY: $(cat "$E2E_ART/game.stderr")"
    folder_unchanged
    e2e_pass
fi

# Watched from the start: nothing else may come up before the error box.
deadline=$((EPOCHSECONDS + 20))
box=''
while [[ -z "$box" ]]; do
    no_other_window "before the error box"
    box=$(e2e_find_windows "^${FATAL_TITLE}\$" | head -n1)
    [[ -n "$box" ]] && break
    if ! e2e_game_running; then
        e2e_wait_exit 1
        e2e_fail "the game exited with code $E2E_GAME_RC without showing the '$FATAL_TITLE' box"
    fi
    ((EPOCHSECONDS <= deadline)) || e2e_fail "no '$FATAL_TITLE' box within 20 s; windows: $(e2e_describe_windows)"
    sleep 0.1
done
[[ "$(e2e_window_name "$box")" == "$FATAL_TITLE" ]] ||
    e2e_fail "the error box's title is '$(e2e_window_name "$box")', expected '$FATAL_TITLE'"
e2e_settle "$box"
e2e_shot error-box

# The box waits for the player, alone: once the game has handled all it had to
# do, and again a moment later.
for when in settled later; do
    [[ $when == settled ]] || e2e_sync_window "$box" "with the error box up"
    no_other_window "while the error box is up"
    e2e_find_windows '' | grep -qx "$box" || e2e_fail "the error box went away by itself"
    e2e_expect_running "with the error box up"
done
shown=$(e2e_find_windows '')
[[ "$shown" == "$box" ]] || e2e_fail "the game shows other windows beside the error box: $(e2e_describe_windows)"

e2e_key "$box" Return
# Until the program has ended, nothing else comes up.
deadline=$((EPOCHSECONDS + 10))
while e2e_game_running; do
    no_other_window "after the error box was closed"
    ((EPOCHSECONDS <= deadline)) || e2e_fail "the game did not end within 10 s after Return on the error box"
    sleep 0.05
done
e2e_expect_exit 1
folder_unchanged
e2e_pass
