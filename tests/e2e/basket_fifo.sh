#!/usr/bin/env bash
# A named pipe as kago.bmp, met during a drag. The press on an apple starts a
# drag with the mouse and keyboard grabbed, and the apple's drag-over handler
# reads kago.bmp: the pipe is not waited on, its open error comes up at once in
# a "poterin" box, and the drag has ended with both grabs released before the
# box shows, so the desktop takes input again. Return closes the box, and
# おしまい, clicked with the mouse, ends the program with code 0.
#
# usage: basket_fifo.sh <poterin executable> <source dir>
# Needs E2E_XGRABBED: the xgrabbed tool.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
[[ -x "${E2E_XGRABBED:-}" ]] || e2e_fail "E2E_XGRABBED does not name the xgrabbed tool: '${E2E_XGRABBED:-}'"

e2e_copy_all
rm "$E2E_WORK/kago.bmp"
mkfifo "$E2E_WORK/kago.bmp"
listing_before=$(e2e_work_state)

e2e_start_game
e2e_wait_main_window
# shellcheck disable=SC2086
e2e_click_control $E2E_START_RECT
e2e_wait_play
e2e_log "play began"

box=''
turn=0
for attempt in 1 2 3 4 5 6 7 8; do
    measures=()
    for n in $(seq 1 20); do measures+=("vivid $(e2e_apple_core "$n" design)"); done
    read -r -a V <<<"$(e2e_client_stats main "${measures[@]}")"
    e2e_pick_shown_apple
    ((apple > 0)) || { e2e_log "no apple shown at the moment"; sleep 0.3; continue; }
    read -r ax ay _ _ <<<"$(e2e_apple_rect "$apple" design)"
    e2e_log "attempt $attempt: pressing ap$apple"
    e2e_press_client $((ax + 32)) $((ay + 32))
    # The press itself reads kago.bmp and shows its error at once; a pipe that
    # were waited on would hold the game here for good (and it would not
    # answer).
    e2e_sync_game "after a press on an apple"
    box=$(e2e_find_windows "^${E2E_ERROR_BOX_TITLE}\$" | head -n1)
    e2e_release
    [[ -n "$box" ]] && break
    # The apple was hidden when pressed (it blinks): nothing was dragged.
    e2e_log "attempt $attempt: no error box (ap$apple was probably hidden at the press)"
    sleep 0.3
done
[[ -n "$box" ]] || e2e_fail "no press on an apple brought up kago.bmp's error box in 8 attempts"
e2e_settle "$box"
e2e_shot error-box

# The drag has ended: no client holds the pointer or the keyboard.
grabs=$("$E2E_XGRABBED") || e2e_fail "with the error box up, the input is still grabbed: $(tr '\n' ' ' <<<"$grabs")"
e2e_log "with the error box up: $(tr '\n' ' ' <<<"$grabs")"
e2e_expect_running "with the error box up"

e2e_key "$box" Return
e2e_wait_gone "$box"
e2e_sync_game "after the error box was closed"
grabs=$("$E2E_XGRABBED") || e2e_fail "after the error box, the input is grabbed: $(tr '\n' ' ' <<<"$grabs")"
# Another drag-over event may bring the box again while the pointer moves on:
# every box is answered until the game ends.
# shellcheck disable=SC2086
e2e_click_control $E2E_QUIT_RECT
e2e_expect_exit 0
[[ -p "$E2E_WORK/kago.bmp" ]] || e2e_fail "kago.bmp is no longer the pipe it was"
[[ "$(e2e_work_state)" == "$listing_before" ]] || e2e_fail "the working folder changed"
e2e_pass
