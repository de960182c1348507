#!/usr/bin/env bash
# Builds the Debian package, runs lintian on it, unpacks it into a private root
# (nothing is installed on this machine) and checks what a player would get: the
# file list, the licence, the changelog, the menu entry and the AppStream
# metadata as the validators see them, and the installed launcher starting the
# game under a private Xvfb. The launcher must fill the play folder with the
# four files and, on a second start, leave a changed besttime.txt as it is.
#
# usage: package_test.sh <build dir> <source dir>
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }
log() { echo "-- $*"; }

[[ $# -eq 2 ]] || { echo "usage: $0 <build dir> <source dir>" >&2; exit 2; }
build=$(realpath "$1")
src=$(realpath "$2")
[[ -f $build/CMakeCache.txt ]] || fail "$build is not a configured build folder"

for tool in cpack dpkg-deb dpkg-shlibdeps dpkg-parsechangelog lintian desktop-file-validate appstreamcli Xvfb xdotool timeout cmp; do
    command -v "$tool" >/dev/null || fail "$tool is missing"
done

tmp=$(mktemp -d)
xvfb_pid='' game_pid=''
cleanup() {
    local pid
    for pid in $game_pid $xvfb_pid; do
        if kill -0 "$pid" 2>/dev/null; then
            kill -TERM "$pid" 2>/dev/null || true
            for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
            kill -KILL "$pid" 2>/dev/null || true
        fi
    done
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- the package ------------------------------------------------------------
log "building and packaging in $build"
cmake --build "$build" -j2 >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; fail "the build failed"; }
(cd "$build" && cpack -G DEB -B "$tmp/out") >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack failed"; }
debs=("$tmp"/out/poterin_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "cpack made no single poterin_*.deb: $(ls "$tmp/out")"
deb=${debs[0]}
log "package: $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == poterin ]] || fail "package name is '$(field Package)'"
[[ $(field Section) == games ]] || fail "section is '$(field Section)'"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ $(field Version) == "$version" ]] || fail "package version '$(field Version)' is not the project's '$version'"
depends=$(field Depends)
log "Depends: $depends"
for font in fonts-ipafont-gothic fonts-noto-cjk fonts-noto-cjk-extra; do
    grep -Eq "(^|, )$font(,|$| )" <<<"$depends" || fail "Depends lacks $font"
done
# The shared-library dependencies come from dpkg-shlibdeps, not from a list:
# SDL's at a version with every function the game calls (SDL_ResetHint came
# with 2.24).
grep -Eq '(^|, )libqt6widgets6[ ,(]' <<<"$depends, " || fail "Depends lacks the Qt Widgets library"
sdl=$(grep -Eo '(^|, )libsdl2-2\.0-0 \(>= [^)]+\)' <<<"$depends" | sed 's/.*>= //; s/)$//') ||
    fail "Depends lacks the SDL2 library at a version"
dpkg --compare-versions "$sdl" ge 2.24 || fail "Depends takes SDL2 $sdl, older than 2.24"
# Only Qt's public interface is used, so the game depends on Qt as any Qt
# program does, and an upgrade of Qt does not break it: no tie to the exact
# Qt it was built with.
if grep -Eq '(^|, )qt6-base-abi( |,|$)' <<<"$depends"; then
    fail "Depends ties the game to the exact Qt it was built with (qt6-base-abi)"
fi
# A synopsis, then an extended description whose lines are wrapped text: a
# line starting with two spaces would be shown verbatim by apt and the menus.
description=$(field Description)
synopsis=$(head -n1 <<<"$description")
[[ -n $synopsis && $synopsis != *poterin* ]] || fail "the synopsis is empty or repeats the package name: '$synopsis'"
[[ $(wc -l <<<"$description") -ge 2 ]] || fail "the package has no extended description"
if tail -n +2 <<<"$description" | grep -q '^  '; then
    fail "the extended description has verbatim lines:"$'\n'"$description"
fi

# --- lintian -----------------------------------------------------------------
# Every error and warning fails the check. Tags that are wrong for this package
# are overridden in the package itself (packaging/poterin.lintian-overrides),
# each with its reason; lintian shows them here with --show-overrides. Lintian
# notes that it runs as root; it works all the same.
log "lintian"
lintian --fail-on error,warning --display-info --pedantic --show-overrides "$deb" >"$tmp/lintian.log" 2>&1 ||
    { cat "$tmp/lintian.log"; fail "lintian finds errors or warnings in the package"; }
cat "$tmp/lintian.log"
# Built with Debian's build flags: read-only relocations, bound at start-up,
# in a position-independent program. (Lintian only notes a missing bind-now;
# its note on fortified functions stays, as the program's copies have sizes
# known only when it runs, which the fortified functions cannot check.)
if grep -E '^[EWIP]: poterin: hardening-no-(relro|bindnow|pie)' "$tmp/lintian.log"; then
    fail "the program lacks hardening that Debian's build flags give"
fi

root=$tmp/root
dpkg-deb -x "$deb" "$root"

# --- the file list -----------------------------------------------------------
launcher=$root/usr/games/poterin
game=$root/usr/libexec/poterin/poterin
data=$root/usr/share/poterin
desktop=$root/usr/share/applications/poterin.desktop
metainfo=$root/usr/share/metainfo/io.github.poterin.Poterin.metainfo.xml

[[ -f $launcher && -x $launcher ]] || fail "no executable launcher usr/games/poterin"
[[ -f $game && -x $game ]] || fail "no executable game usr/libexec/poterin/poterin"
file -b "$game" | grep -q ELF || fail "usr/libexec/poterin/poterin is not a program"
[[ -f $desktop ]] || fail "no menu entry usr/share/applications/poterin.desktop"
[[ -f $metainfo ]] || fail "no AppStream metadata in usr/share/metainfo"
same() { cmp -s "$1" "$2" || fail "${2#"$root"/} differs from ${1#"$src"/}"; }
same "$src/assets/embedded/icon.png" "$root/usr/share/icons/hicolor/32x32/apps/poterin.png"
same "$src/assets/embedded/icon256.png" "$root/usr/share/icons/hicolor/256x256/apps/poterin.png"
for f in kago.bmp kagored.bmp Tyarin.wav; do same "$src/assets/runtime/$f" "$data/$f"; done
same "$src/assets/besttime.txt" "$data/besttime.txt"

# Nothing the player does not need, and nothing outside /usr.
(cd "$root" && find . -type f | sort) >"$tmp/files"
expected=$(printf '%s\n' ./usr/games/poterin ./usr/libexec/poterin/poterin \
    ./usr/share/applications/poterin.desktop \
    ./usr/share/doc/poterin/changelog.gz ./usr/share/doc/poterin/copyright \
    ./usr/share/lintian/overrides/poterin ./usr/share/man/man6/poterin.6.gz \
    ./usr/share/icons/hicolor/256x256/apps/poterin.png \
    ./usr/share/icons/hicolor/32x32/apps/poterin.png \
    ./usr/share/metainfo/io.github.poterin.Poterin.metainfo.xml \
    ./usr/share/poterin/Tyarin.wav ./usr/share/poterin/besttime.txt \
    ./usr/share/poterin/kago.bmp ./usr/share/poterin/kagored.bmp | sort)
diff <(echo "$expected") "$tmp/files" || fail "the package holds other files than expected"

# --- the licence and the changelog -------------------------------------------
# The copyright file gives the whole package the licence in LICENSE, with its
# holder and its full text: lintian checks the format, not what it says.
copyright=$root/usr/share/doc/poterin/copyright
holder=$(sed -n 's/^Copyright (c) //p' "$src/LICENSE")
[[ -n $holder ]] || fail "LICENSE names no copyright holder"
files_paragraph=$(awk -v RS= '/^Files:/' "$copyright")
grep -qx 'Files: \*' <<<"$files_paragraph" || fail "the copyright file does not cover every file"
grep -qxF "Copyright: $holder" <<<"$files_paragraph" || fail "the copyright file does not name $holder"
grep -qx 'License: Expat' <<<"$files_paragraph" || fail "the copyright file does not give the MIT (Expat) licence"
# The licence paragraph, its continuation lines decoded, is the text of LICENSE.
# A line that is neither " ." nor text after one space is dropped, so it shows.
awk -v RS= '/^License: Expat\n/' "$copyright" | tail -n +2 |
    sed -n -e 's/^ \.$//p' -e 's/^ \([^ ].*\)$/\1/p' >"$tmp/licence"
sed -n '/^Permission /,$p' "$src/LICENSE" | cmp -s - "$tmp/licence" ||
    fail "the licence text in the copyright file is not the one in LICENSE"

# The newest changelog entry is this version, signed by the package's maintainer.
zcat "$root/usr/share/doc/poterin/changelog.gz" >"$tmp/changelog"
[[ $(dpkg-parsechangelog -l "$tmp/changelog" -S Version) == "$version" ]] ||
    fail "the changelog's newest entry is not version $version"
[[ $(dpkg-parsechangelog -l "$tmp/changelog" -S Maintainer) == "$(field Maintainer)" ]] ||
    fail "the changelog is not signed by the package's maintainer '$(field Maintainer)'"
if [[ $(field Maintainer) == *.invalid\> ]]; then
    log "note: the maintainer's address is a placeholder; set POTERIN_PACKAGE_MAINTAINER to ship the package"
fi

# --- the menu entry and the metadata -----------------------------------------
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the installed menu entry"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the installed metadata"
grep -qx 'Exec=poterin' "$desktop" || fail "the menu entry does not run the launcher"
grep -qx 'Icon=poterin' "$desktop" || fail "the menu entry does not use the installed icon"
grep -q '<launchable type="desktop-id">poterin.desktop</launchable>' "$metainfo" ||
    fail "the metadata does not point at the installed menu entry"

# --- the launcher ----------------------------------------------------------
# The game under a UTF-8 locale whatever the caller's: with none at all (a
# login shell of a user whose system sets no LANG), Qt gives the window's
# WM_NAME its UTF-8 bytes typed as Latin-1, and xdotool, which matches that
# name, does not find the window by its title.
export HOME=$tmp/home XDG_DATA_HOME=$tmp/home/data XDG_RUNTIME_DIR=$tmp/runtime SDL_AUDIODRIVER=dummy \
    LANG=C.UTF-8
unset QT_QPA_PLATFORM QT_SCALE_FACTOR LC_ALL LANGUAGE
mkdir -p "$HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
play=$XDG_DATA_HOME/poterin

: >"$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 </dev/null &
xvfb_pid=$!
for _ in $(seq 200); do
    grep -q '^[0-9][0-9]*$' "$tmp/display" && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$tmp/xvfb.log"; fail "Xvfb did not start"; }
    sleep 0.05
done
grep -q '^[0-9][0-9]*$' "$tmp/display" || fail "Xvfb gave no display number"
export DISPLAY=":$(head -n1 "$tmp/display")"
log "Xvfb on $DISPLAY"

title='ぽてりん＜Ver　1.00＞'
# Starts the launcher from the unpacked root (its working directory is
# elsewhere on purpose) and waits for the main window.
start_game() {
    (cd / && exec "$launcher") >>"$tmp/game.log" 2>&1 </dev/null &
    game_pid=$!
    LC_ALL=C.UTF-8 timeout 30 xdotool search --sync --onlyvisible --name "^${title}\$" >"$tmp/wid" ||
        { cat "$tmp/game.log"; fail "the main window $title did not appear within 30 s"; }
    kill -0 "$game_pid" 2>/dev/null || fail "the game exited after showing its window"
    # The launcher hands over to the installed game, running in the play folder.
    [[ $(readlink "/proc/$game_pid/exe") == "$(realpath "$game")" ]] ||
        fail "the running program is $(readlink "/proc/$game_pid/exe"), not the installed game"
    [[ $(readlink "/proc/$game_pid/cwd") == "$(realpath "$play")" ]] ||
        fail "the game runs in $(readlink "/proc/$game_pid/cwd"), not in the play folder"
}
stop_game() {
    kill -TERM "$game_pid"
    for _ in $(seq 50); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$game_pid" 2>/dev/null && fail "the game did not end on SIGTERM"
    wait "$game_pid" 2>/dev/null || true
    game_pid=''
}

log "first start: empty play folder"
start_game
for f in kago.bmp kagored.bmp Tyarin.wav besttime.txt; do same "$data/$f" "$play/$f"; done
stop_game

log "second start: a changed best-time table and a missing basket picture"
{ printf 'tester\r\n'; tail -n +2 "$data/besttime.txt"; } >"$play/besttime.txt"
cp "$play/besttime.txt" "$tmp/besttime.changed"
rm "$play/kago.bmp"
start_game
cmp -s "$tmp/besttime.changed" "$play/besttime.txt" || fail "the second start overwrote the player's besttime.txt"
same "$data/kago.bmp" "$play/kago.bmp"
stop_game

echo "PASS: package $(basename "$deb")"
