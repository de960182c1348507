#!/usr/bin/env bash
# Soak run: one game process plays many whole games in a row, and its memory is
# watched from game to game.
#
# Under one private Xvfb (see lib.sh) the game is started once; then, GAMES
# times (100 unless given): はじめ is clicked, the countdown is waited out, shown
# apples are dragged into the basket until twenty drops have been made, and the
# finish is waited for. When the name dialog 名前登録！ comes up it is answered
# with a short name and Return. The working folder starts with the starter
# best-time table, so the first games may take a rank and later ones mostly do
# not. After every game the game's resident set (VmRSS of /proc/<pid>/status)
# is read and one line is printed: game number, RSS in KiB, seconds the game
# took. At the end: the RSS before the first game, after the first and the last
# game, the largest, the growth from the first game to the last, and the goal
# "no crash, growth under 2 MB".
#
# It prints figures: it is not a test and is not registered with ctest. It exits
# 1 when the game crashed or exited, or when a bounded wait ran out (the
# artifacts under <build>/e2e-artifacts/soak_<games>/ show the screen then).
#
# usage: soak.sh <poterin executable> <source dir> [games]
#   e.g. bash tests/e2e/soak.sh build/poterin . 20      (about 20 s a game)
# The build folder must hold the tests' X tools (tests/e2e/xping and xstats,
# built with POTERIN_BUILD_TESTS=ON), or E2E_XPING and E2E_XSTATS name them.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

GAMES=${E2E_ARGS[0]:-100}
[[ $GAMES =~ ^[1-9][0-9]*$ ]] || e2e_fail "games must be a positive number, not '$GAMES'"
readonly GAMES
readonly DROPS=20
readonly NAME_TITLE='名前登録！'
readonly PLAYER='soak'
# Two-minute bound on the play of one game.
readonly PLAY_LIMIT_MS=120000

e2e_copy_all

ms_since() { e2e_ms_since "$1"; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$E2E_GAME_PID/status" 2>/dev/null; }

e2e_start_game
e2e_wait_main_window

# The dark text of はじめ: there while it is enabled, grey while a game runs.
readonly START_TEXT="colour:000000:25% $E2E_START_RECT"

# Where each apple is: 0 at its design place, 1 at its home place (after a
# drop it stays there, from game to game).
home=()
for n in $(seq 1 20); do home[n]=0; done
core_design=() core_home=()
for n in $(seq 1 20); do
    core_design[n]="vivid $(e2e_apple_core "$n" design)"
    core_home[n]="vivid $(e2e_apple_core "$n" home)"
done

V=()
# play_look: the apples' middles at their places (V[0..19]), the basket's red
# and green (V[20], V[21]) and はじめ's dark text (V[22]).
play_look() {
    local measures=() n out
    for n in $(seq 1 20); do
        if ((home[n])); then measures+=("${core_home[n]}"); else measures+=("${core_design[n]}"); fi
    done
    e2e_expect_running "before a look at its window"
    out=$(e2e_client_stats main "${measures[@]}" "red $E2E_BASKET_RECT" "green $E2E_BASKET_RECT" "$START_TEXT") ||
        { e2e_expect_running "at a look at its window"; e2e_fail "cannot look at the main window"; }
    read -r -a V <<<"$out"
}

# The basket's redness at rest: held apples light it up.
out=$(e2e_client_stats main "red $E2E_BASKET_RECT" "green $E2E_BASKET_RECT" "$START_TEXT")
read -r -a V <<<"$out"
rest_redness=$((V[0] - V[1]))
((V[2] >= 20)) || e2e_fail "はじめ shows no dark text at the start (${V[2]} pixels)"

read -r -a button <<<"$(e2e_client_to_screen $((752 + 37)) $((8 + 12)))"

# start_enabled: はじめ shows its dark text (no game running).
start_enabled() {
    local dark
    dark=$(e2e_client_stats main "$START_TEXT") || return 1
    ((dark >= 20))
}

# answer_dialog WID: types the short name into the name dialog and closes it.
answer_dialog() {
    e2e_sync_window "$1" "with the name dialog up"
    e2e_xdo windowfocus --sync "$1" >/dev/null 2>&1 || true
    e2e_xdo type --delay 50 "$PLAYER"
    e2e_key "$1" Return
    e2e_wait_gone "$1"
}

# play_one_game N: one game from はじめ to the finish; sets GAME_DIALOG to 1
# when the name dialog came up.
turn=0
play_one_game() {
    local g=$1 drops=0 misses=0 apple lit begun deadline dialog
    GAME_DIALOG=0
    start_enabled || e2e_fail "game $g: はじめ is not enabled before the game"
    e2e_click_screen "${button[0]}" "${button[1]}"
    e2e_wait_play
    e2e_stamp begun
    play_look
    # Twenty drops; should the finish not come (a drop seen but not taken),
    # a few more, up to five.
    while :; do
        (($(ms_since "$begun") < PLAY_LIMIT_MS)) || e2e_fail "game $g: only $drops drops in two minutes of play"
        ((misses <= 60)) || e2e_fail "game $g: $misses presses on shown apples started no drag ($drops drops made)"
        if ((drops >= DROPS)); then
            # The finish enables はじめ again, or brings up the name dialog.
            if [[ -n "$(e2e_find_windows "^${NAME_TITLE}\$" | head -n1)" ]] || start_enabled; then break; fi
            ((drops < DROPS + 5)) || e2e_fail "game $g: no finish after $drops drops"
            play_look
        fi
        ((V[22] <= 5 || drops >= DROPS)) || e2e_fail "game $g: はじめ is enabled again after only $drops drops"

        e2e_pick_shown_apple
        if ((apple == 0)); then
            sleep 0.1
            play_look
            continue
        fi
        e2e_carry_to_basket play_look
        if ((lit)); then
            drops=$((drops + 1))
            home[apple]=1
            V[apple - 1]=0
        else
            misses=$((misses + 1))
        fi
    done

    # The dialog comes up with the finish, or not at all: the finish enables
    # はじめ and shows it in the same turn of the game's event loop, so once
    # はじめ is back and the game has answered, a dialog not shown is none.
    deadline=$((EPOCHSECONDS + 10))
    while :; do
        e2e_expect_running "at the finish of game $g"
        dialog=$(e2e_find_windows "^${NAME_TITLE}\$" | head -n1)
        if [[ -n "$dialog" ]]; then
            answer_dialog "$dialog"
            GAME_DIALOG=1
        elif start_enabled; then
            e2e_sync_game "at the finish of game $g"
            [[ -n "$(e2e_find_windows "^${NAME_TITLE}\$" | head -n1)" ]] || break
            continue
        fi
        ((EPOCHSECONDS <= deadline)) || e2e_fail "game $g: no finish within 10 s of the last drop"
        sleep 0.1
    done
    e2e_sync_game "after game $g"
}

rss0=$(rss_kib)
printf 'soak: %s games in one process (pid %s); RSS before the first game %s KiB\n' "$GAMES" "$E2E_GAME_PID" "$rss0"
printf '%6s %10s %8s %s\n' game 'RSS KiB' seconds 'name dialog'
first='' last='' max=0 total_ms=0 dialogs=0
for g in $(seq 1 "$GAMES"); do
    e2e_stamp t0
    play_one_game "$g"
    e2e_expect_running "after game $g"
    ms=$(ms_since "$t0")
    total_ms=$((total_ms + ms))
    rss=$(rss_kib)
    [[ -n "$rss" ]] || e2e_fail "cannot read the game's RSS after game $g"
    [[ -n "$first" ]] || first=$rss
    last=$rss
    ((rss > max)) && max=$rss
    ((GAME_DIALOG)) && dialogs=$((dialogs + 1))
    printf '%6d %10d %8s %s\n' "$g" "$rss" "$(printf '%d.%01d' $((ms / 1000)) $((ms % 1000 / 100)))" \
        "$( ((GAME_DIALOG)) && echo answered || echo -)"
done

e2e_click_control $E2E_QUIT_RECT
e2e_expect_exit 0

growth=$((last - first))
avg_ms=$((total_ms / GAMES))
echo
printf 'soak summary: %d games, no crash; name dialog in %d of them\n' "$GAMES" "$dialogs"
printf '  RSS before game 1  %8d KiB\n' "$rss0"
printf '  RSS after game 1   %8d KiB\n' "$first"
printf '  RSS after game %-3d %8d KiB\n' "$GAMES" "$last"
printf '  RSS max            %8d KiB\n' "$max"
printf '  growth (last - first) %+d KiB (%s MB)\n' "$growth" "$(awk -v k="$growth" 'BEGIN { printf "%+.2f", k / 1024 }')"
printf '  time per game      %d.%01d s\n' $((avg_ms / 1000)) $((avg_ms % 1000 / 100))
if ((growth < 2048)); then verdict='met'; else verdict='NOT met'; fi
printf '  goal: no crash, growth under 2 MB: %s\n' "$verdict"
