#!/usr/bin/env bash
# The font configuration is read on a thread of its own while the application
# object is made, and that reading reads the environment. Nothing may change
# the environment meanwhile: not the game, and not Qt's plugins, which run
# while the object is made. Qt's X11 plugin takes a launcher's startup id
# (DESKTOP_STARTUP_ID) out of the environment there, so the game is started
# with one, as from a desktop's menu.
#
# The game runs with envwatch loaded (LD_PRELOAD), which logs each change of
# the environment and holds the reader until the object is made.
#
# usage: environment.sh <poterin executable> <source dir>
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
[[ -f ${E2E_ENVWATCH:-} ]] || e2e_fail "E2E_ENVWATCH does not name the envwatch library: '${E2E_ENVWATCH:-}'"

log=$E2E_ART/environment.log
e2e_copy_all
# Only the game gets the watch: env starts it.
E2E_GAME_EXEC=(exec env "LD_PRELOAD=$E2E_ENVWATCH" "ENVWATCH_LOG=$log"
    "DESKTOP_STARTUP_ID=poterin-e2e-$$_TIME1")
e2e_start_game
e2e_wait_main_window
e2e_click_control 752 72 75 25
e2e_expect_exit 0
e2e_log "the environment's changes:"; sed 's/^/    /' "$log" >&2

changed=$(grep ' WHILE READING$' "$log") || true
[[ -z $changed ]] || e2e_fail "the environment changed while the font reader read it: $changed"
# The watch saw the reader at work across the making of the application object.
order=$(grep -xE 'reader start|application made|reader end' "$log" | paste -sd ' ' -) || true
[[ $order == 'reader start application made reader end' ]] ||
    e2e_fail "the font reader did not read while the application object was made: $order"
# The startup id left the environment, as it must before the reader starts.
grep -qx 'unsetenv DESKTOP_STARTUP_ID' "$log" || e2e_fail "the watch did not see the startup id taken out"
e2e_pass
