#!/usr/bin/env bash
# The launcher (packaging/poterin.sh.in), copied into a root made here beside a
# stand-in for the game, as it finds its files when installed: relative to
# itself. The play folder gets each of the four files that is missing and only
# those; a file already there, the player's besttime.txt above all, or a link
# to one elsewhere, is left as it is. The game then runs in the play folder in
# the launcher's place (the same process), with the launcher's arguments. When
# the folder cannot be made or a file is missing from the install, the
# launcher stops with the error before the game starts.
#
# usage: launcher_test.sh <launcher> <source dir>
#   the launcher configured with the game ../libexec/poterin/poterin, the
#   pictures and the chime in ../pictures and the starter table in ../table
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }
log() { echo "-- $*"; }

[[ $# -eq 2 ]] || { echo "usage: $0 <launcher> <source dir>" >&2; exit 2; }
src=$(realpath "$2")

# What the test makes, the player (below) may read.
umask 022
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The root: the launcher in games/, the stand-in game, the files to copy. The
# pictures and the table lie in folders of their own, so that a launcher that
# looks for one in the other's folder fails.
root=$tmp/root
mkdir -p "$root/games" "$root/libexec/poterin" "$root/pictures" "$root/table"
cp "$1" "$root/games/poterin"
cp "$src"/assets/runtime/{kago.bmp,kagored.bmp,Tyarin.wav} "$root/pictures/"
cp "$src/assets/besttime.txt" "$root/table/"
# The stand-in writes its process, its folder and each argument to REPORT.
cat >"$root/libexec/poterin/poterin" <<'GAME'
#!/bin/sh
{ echo "$$"; pwd -P; for arg; do echo "[$arg]"; done; } >"$REPORT"
GAME
chmod +x "$root/libexec/poterin/poterin"
source_of() { [[ $1 == besttime.txt ]] && echo "$root/table/$1" || echo "$root/pictures/$1"; }
files=(Tyarin.wav besttime.txt kago.bmp kagored.bmp)

# Whatever the launcher writes goes under HOME. Run by root, the launcher runs
# as nobody, so that one that lost its way cannot make a folder anywhere else
# (an empty XDG_DATA_HOME taken as it is would make /poterin).
export HOME=$tmp/home
export REPORT=$HOME/report
mkdir -p "$HOME"
as_player=()
if [[ $(id -u) -eq 0 ]]; then
    as_player=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
    chmod 755 "$tmp"
fi
# player_owns_home: gives what the test put under HOME to the player.
player_owns_home() { [[ ${#as_player[@]} -eq 0 ]] || chown -R nobody "$HOME"; }
player_owns_home

# launch ARG...: runs the launcher from / with ARG..., its output in
# $tmp/out; sets status and pid.
launch() {
    rm -f "$REPORT"
    (cd / && exec "${as_player[@]}" "$root/games/poterin" "$@") >"$tmp/out" 2>&1 </dev/null &
    pid=$!
    status=0
    wait "$pid" || status=$?
}
# expect_game PLAY ARG...: the launcher succeeded and the game ran as the
# launcher's process, in PLAY, with the arguments ARG....
expect_game() {
    local play=$1
    shift
    [[ $status -eq 0 ]] || fail "the launcher failed ($status): $(cat "$tmp/out")"
    [[ -f $REPORT ]] || fail "the launcher did not start the game: $(cat "$tmp/out")"
    local want arg
    want=$pid$'\n'$(realpath "$play")
    for arg; do want+=$'\n'"[$arg]"; done
    [[ $(cat "$REPORT") == "$want" ]] ||
        fail "the game ran with (process, folder, arguments):"$'\n'"$(cat "$REPORT")"$'\n'"expected:"$'\n'"$want"
}
# expect_no_game MESSAGE: the launcher failed with MESSAGE before the game.
expect_no_game() {
    [[ $status -ne 0 ]] || fail "the launcher succeeded; expected it to fail with '$1'"
    [[ ! -e $REPORT ]] || fail "the game started although the launcher failed"
    grep -qF -- "$1" "$tmp/out" || fail "the launcher's error is not '$1': $(cat "$tmp/out")"
}
# expect_copied PLAY: PLAY holds exactly the four files, each a copy of the
# installed one.
expect_copied() {
    [[ $(cd "$1" && ls -A | sort) == "$(printf '%s\n' "${files[@]}" | sort)" ]] ||
        fail "the play folder holds: $(cd "$1" && ls -A | tr '\n' ' ')"
    local f
    for f in "${files[@]}"; do
        [[ -f $1/$f && ! -L $1/$f ]] || fail "$f in the play folder is not a file of its own"
        cmp -s "$(source_of "$f")" "$1/$f" || fail "$f in the play folder is not the installed one"
    done
}

log "first start: no play folder yet; the arguments are handed on as they are"
export XDG_DATA_HOME=$HOME/data
play=$XDG_DATA_HOME/poterin
launch 'two words' '' '*' -x
expect_game "$play" 'two words' '' '*' -x
expect_copied "$play"

log "second start: the player's table, a picture linked to elsewhere, a picture missing"
{ printf 'player\r\n'; tail -n +2 "$root/table/besttime.txt"; } >"$play/besttime.txt"
cp "$play/besttime.txt" "$tmp/besttime.player"
mkdir "$HOME/synced"
printf 'not the installed picture' >"$HOME/synced/kagored.bmp"
rm "$play/kagored.bmp" "$play/kago.bmp"
ln -s "$HOME/synced/kagored.bmp" "$play/kagored.bmp"
player_owns_home
launch
expect_game "$play"
cmp -s "$tmp/besttime.player" "$play/besttime.txt" || fail "the launcher overwrote the player's besttime.txt"
[[ $(readlink "$play/kagored.bmp") == "$HOME/synced/kagored.bmp" ]] || fail "the link kagored.bmp was replaced"
[[ $(cat "$HOME/synced/kagored.bmp") == 'not the installed picture' ]] ||
    fail "the launcher wrote through the link kagored.bmp"
cmp -s "$root/pictures/kago.bmp" "$play/kago.bmp" || fail "the missing kago.bmp was not copied"
cmp -s "$root/pictures/Tyarin.wav" "$play/Tyarin.wav" || fail "Tyarin.wav changed"

# Without XDG_DATA_HOME, or with it empty, the play folder is under HOME.
for row in unset empty; do
    log "XDG_DATA_HOME $row: the play folder under HOME"
    rm -rf "$HOME/.local"
    if [[ $row == unset ]]; then unset XDG_DATA_HOME; else export XDG_DATA_HOME=; fi
    launch
    expect_game "$HOME/.local/share/poterin"
    expect_copied "$HOME/.local/share/poterin"
done

log "a play folder that cannot be made"
: >"$HOME/a-file"
export XDG_DATA_HOME=$HOME/a-file
launch
expect_no_game "$HOME/a-file"

log "a file missing from the install"
export XDG_DATA_HOME=$HOME/incomplete
mv "$root/pictures/Tyarin.wav" "$tmp/"
launch
expect_no_game "$(realpath "$root")/games/../pictures/Tyarin.wav"

echo "PASS: the launcher"
