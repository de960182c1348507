#!/usr/bin/env bash
# The main window and the About box are drawn as designed, as the pictures
# kept in tests/looks/ by the widget tier's rule (tests/LookDifference.h: pixel
# for pixel but for the rasteriser's antialiasing of edges), under each locale
# a player may have: a Japanese player's (where the faces have Japanese names
# and the desktop's default face is another), C.UTF-8, and none. The locales
# are rows of one session: the game is started under each in turn, and おしまい
# ends it with code 0.
#
# usage: look.sh <poterin executable> <source dir> [locale...]
#        (the locales default to ja_JP.UTF-8 C.UTF-8 unset)
source "${E2E_LIB:-$(dirname "$0")/lib.sh}"
e2e_init "$@"
e2e_copy_all

locales=("${E2E_ARGS[@]}")
((${#locales[@]})) || locales=(ja_JP.UTF-8 C.UTF-8 unset)
for locale in "${locales[@]}"; do
    E2E_ROW=$locale
    e2e_log "--- row LANG=$locale"
    [[ $locale == unset ]] || locale -a 2>/dev/null | grep -qix "${locale/UTF-8/utf8}" ||
        e2e_fail "the locale $locale is not generated here (the test command generates it)"
    e2e_game_locale "$locale"
    e2e_start_game
    e2e_wait_main_window
    game_lang=$(tr '\0' '\n' <"/proc/$E2E_GAME_PID/environ" | sed -n 's/^LANG=//p')
    [[ ${game_lang:-unset} == "$locale" ]] || e2e_fail "the game runs with LANG=${game_lang:-<unset>}"

    # Active, as a player has it: on a bare X server a click activates the
    # window, here on the background left of the tree, where nothing answers
    # a click.
    e2e_click_client 4 300
    e2e_expect_look "$MAIN_WID" main-window

    e2e_open_about_box
    e2e_expect_look "$ABOUT_WID" about-box
    e2e_key "$ABOUT_WID" Return
    e2e_wait_gone "$ABOUT_WID"

    # shellcheck disable=SC2086
    e2e_click_control $E2E_QUIT_RECT
    e2e_expect_exit 0
done
E2E_ROW=''
e2e_pass
