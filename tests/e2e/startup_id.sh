#!/usr/bin/env bash
# Started from a desktop's menu: the launcher passes a startup id
# (DESKTOP_STARTUP_ID) and shows a busy cursor until the program says it is up.
# The launcher hears "remove: ID=<id>" once, when the game's first window has
# come up: the main window, or the error box of a start that fails.
#
# usage: startup_id.sh <poterin executable> <source dir> main_window|error_box
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
case_name=${E2E_ARGS[0]:?usage: $0 <poterin> <source dir> main_window|error_box}
[[ -x ${E2E_XSTARTUP:-} ]] || e2e_fail "E2E_XSTARTUP does not name the xstartup tool: '${E2E_XSTARTUP:-}'"

messages=$E2E_ART/startup-messages.txt
# wait_for_message LINE WHAT: waits up to 30 s for xstartup to print LINE.
wait_for_message() {
    local deadline=$((EPOCHSECONDS + 30))
    until grep -qxF "$1" "$messages"; do
        ((EPOCHSECONDS <= deadline)) ||
            e2e_fail "$2 within 30 s; xstartup printed: $(cat "$messages" "$E2E_ART/xstartup.stderr")"
        sleep 0.05
    done
}
"$E2E_XSTARTUP" >"$messages" 2>"$E2E_ART/xstartup.stderr" &
E2E_SERVICE_PIDS+=($!)
wait_for_message ready "xstartup did not listen"

# As a launcher makes it: the launcher's name, a number and the time of the click.
id="poterin-e2e-launcher-$$-1_TIME$((EPOCHSECONDS % 100000))"
e2e_copy_all
[[ $case_name == main_window || $case_name == error_box ]] || e2e_fail "unknown case '$case_name'"
# Without the drop sound the start fails, and the error box is the first window.
[[ $case_name == main_window ]] || rm "$E2E_WORK/Tyarin.wav"
# On a bare X server the game inherits the script's environment; a desktop
# session starts it with the session's own.
export DESKTOP_STARTUP_ID=$id
DESK_GAME_ENV+=("DESKTOP_STARTUP_ID=$id")
e2e_start_game
if [[ $case_name == main_window ]]; then
    e2e_wait_main_window
    window=$MAIN_WID
else
    e2e_wait_window '^アプリケーション エラー$'
    window=$E2E_WID
fi

wait_for_message "remove: ID=$id" "the launcher did not hear 'remove: ID=$id'"
# Once the game has handled all it was given, it has said nothing more.
e2e_sync_window "$window" "after its first window came up"
heard=$(tail -n +2 "$messages")
[[ $heard == "remove: ID=$id" ]] || e2e_fail "the launcher heard more than the one message: $heard"

if [[ $case_name == main_window ]]; then
    e2e_click_control 752 72 75 25
    e2e_expect_exit 0
else
    e2e_key "$window" Return
    e2e_expect_exit 1
fi
e2e_pass
