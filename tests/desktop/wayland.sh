#!/usr/bin/env bash
# The game in a Wayland session (weston, headless, with XWayland), started as
# a Wayland desktop starts it: WAYLAND_DISPLAY and DISPLAY both set.
#
# usage: wayland.sh <poterin executable> <source dir> <case>
#   case  xwayland  QT_QPA_PLATFORM unset: the game runs on XWayland, so that
#                   it can place its windows itself. Its main window maps on
#                   the XWayland display with its 842 x 615 client area below
#                   the menu bar; the game holds no connection to the
#                   compositor's Wayland socket; the compositor shows it,
#                   centred; asked to close (WM_DELETE_WINDOW, as the
#                   compositor's close box does) it ends with code 0.
#         wayland   the player's own QT_QPA_PLATFORM=wayland wins: the game runs
#                   as a Wayland client. It holds a connection to the
#                   compositor's Wayland socket, maps no window on the XWayland
#                   display, and the compositor shows it.
# Both are started as a launcher starts a program, with a startup id and an
# activation token.
# "The compositor shows it": a screenshot of the session (weston-screenshooter)
# holds many vividly coloured pixels (the apples, the basket) where before the
# game started it held hardly any.
source "$(dirname "$0")/lib.sh"
DESK_SESSION=wayland
e2e_init "$@"
case=${E2E_ARGS[0]:?usage: $0 <poterin> <source dir> xwayland|wayland}
case $case in
xwayland) ;;
wayland) DESK_GAME_ENV+=(QT_QPA_PLATFORM=wayland) ;;
*) e2e_fail "unknown case '$case'" ;;
esac
e2e__need weston-screenshooter ss
DESK_GAME_ENV+=("DESKTOP_STARTUP_ID=poterin-desktop-$$_TIME1"
    "XDG_ACTIVATION_TOKEN=poterin-desktop-$$")

# X clients of the XWayland display: the player's (it admits only its user).
xw() { desk_as_player "DISPLAY=$DESK_XWAYLAND_DISPLAY" LC_ALL=C.UTF-8 timeout 10 "$@"; }

# screenshot NAME: keeps the compositor's picture of the session as an
# artifact (E2E_SHOT) and sets VIVID to how many of its pixels are vividly
# coloured.
SHOTS=$E2E_TMP/shots
mkdir -p "$SHOTS"
[[ ${#DESK_AS_PLAYER[@]} -eq 0 ]] || chown "$DESK_USER:" "$SHOTS"
screenshot() {
    rm -f "$SHOTS"/*.png
    (cd "$SHOTS" && desk_as_player "WAYLAND_DISPLAY=$DESK_WAYLAND_DISPLAY" timeout 20 weston-screenshooter) ||
        e2e_fail "weston-screenshooter failed"
    E2E_SHOT_SEQ=$((E2E_SHOT_SEQ + 1))
    E2E_SHOT=$(printf '%s/%02d-%s.png' "$E2E_ART" "$E2E_SHOT_SEQ" "$1")
    cp "$SHOTS"/*.png "$E2E_SHOT" || e2e_fail "weston-screenshooter wrote no picture"
    VIVID=$(vivid "$E2E_SHOT" '%[fx:round(mean*w*h)]')
}

# vivid PICTURE FORMAT: the picture's vividly coloured pixels (HSB saturation
# above 25%) as a black and white picture, described with FORMAT.
vivid() {
    convert "$1" -colorspace HSB -channel G -separate +channel -threshold 25% -format "$2\n" info:
}

# wayland_clients: how many connections the game holds to the compositor's
# Wayland socket (the socket's server ends, matched to the game's ends).
wayland_clients() {
    local socket=$E2E_TMP/player-runtime/$DESK_WAYLAND_DISPLAY inodes
    inodes=$(find "/proc/$E2E_GAME_PID/fd" -lname 'socket:*' -printf '%l\n' 2>/dev/null | tr -dc '0-9\n')
    ss -x -a | awk -v path="$socket" -v mine="$inodes" '
        BEGIN { n = split(mine, list, "\n"); for (i = 1; i <= n; i++) game[list[i]] = 1 }
        $5 == path && ($8 in game) { count++ }
        END { print count + 0 }'
}

screenshot before
before=$VIVID
e2e_log "before the game: $before vivid pixels on the screen"
e2e_copy_all
e2e_start_game

# Shown: wait for the compositor's picture to show the game. A busy machine
# takes seconds for each picture.
deadline=$(($(date +%s) + 90))
while :; do
    e2e_expect_running "in the Wayland session"
    screenshot game
    shown=$VIVID
    ((shown >= before + 20000)) && break
    (($(date +%s) <= deadline)) || e2e_fail "90 s after start the session shows no game ($shown vivid pixels, $before before)"
done
e2e_log "with the game: $shown vivid pixels on the screen"
links=$(wayland_clients)
x_windows=$(xw xdotool search --all --onlyvisible --pid "$E2E_GAME_PID" --name '' 2>/dev/null || true)
e2e_log "the game's connections to the Wayland socket: $links; its windows on XWayland: ${x_windows:-none}"

case $case in
xwayland)
    ((links == 0)) || e2e_fail "the game is a client of the Wayland compositor, not of XWayland"
    main=$(xw xdotool search --all --onlyvisible --pid "$E2E_GAME_PID" --name "^${E2E_MAIN_TITLE}\$" | head -n1)
    [[ -n $main ]] || e2e_fail "no main window of the game on the XWayland display"
    read -r screen_w screen_h < <(xw xdotool getdisplaygeometry)
    # Where the compositor shows it: the window's own picture's coloured part
    # found in the session's picture. Both are taken again until they agree
    # in size: until the compositor shows the window as it is painted now
    # (a picture taken while the game still painted it holds less).
    deadline=$(($(date +%s) + 90))
    while :; do
        info=$(xw xwininfo -id "$main")
        read -r x y w h < <(awk '/Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
            $1 == "Width:" { w = $2 } $1 == "Height:" { h = $2 } END { print x, y, w, h }' <<<"$info")
        xw import -window "$main" "$SHOTS/window.png" || e2e_fail "cannot take a picture of the main window"
        own=$(vivid "$SHOTS/window.png" '%@')
        seen=$(vivid "$E2E_SHOT" '%@')
        [[ $own =~ ^[0-9]+x[0-9]+\+[0-9]+\+[0-9]+$ && ${own%%+*} == "${seen%%+*}" ]] && break
        (($(date +%s) <= deadline)) ||
            e2e_fail "for 90 s the session showed the main window's colours in a ${seen%%+*} box, where the window holds them in ${own%%+*}"
        e2e_log "the session shows the window's colours in a ${seen%%+*} box, the window holds them in ${own%%+*}: again"
        e2e_expect_running "in the Wayland session"
        screenshot game
    done
    e2e_log "main window on $DESK_XWAYLAND_DISPLAY at $x,$y size ${w}x$h; screen ${screen_w}x$screen_h"
    menu_h=$((h - E2E_CLIENT_H))
    ((w == E2E_CLIENT_W && menu_h >= 15 && menu_h <= 40)) ||
        e2e_fail "the main window is ${w}x$h: not a ${E2E_CLIENT_W}x$E2E_CLIENT_H client area below a menu bar"
    [[ $own =~ ^[0-9]+x[0-9]+\+([0-9]+)\+([0-9]+)$ ]]
    own_x=${BASH_REMATCH[1]} own_y=${BASH_REMATCH[2]}
    [[ $seen =~ ^[0-9]+x[0-9]+\+([0-9]+)\+([0-9]+)$ ]]
    shown_x=$((BASH_REMATCH[1] - own_x)) shown_y=$((BASH_REMATCH[2] - own_y))
    e2e_log "the compositor shows the main window at $shown_x,$shown_y"
    # Centred as on any X desktop: the corner where the unframed window's
    # corner would be centred, give or take a frame.
    off_x=$((shown_x - (screen_w - w) / 2)) off_y=$((shown_y - (screen_h - h) / 2))
    ((off_x >= 0 && off_x <= 10 && off_y >= 0 && off_y <= 40)) ||
        e2e_fail "the main window shown at $shown_x,$shown_y is not centred on the ${screen_w}x$screen_h screen"
    # The headless compositor has no pointer to click with: the window is
    # asked to close, as the compositor's close box does.
    [[ -x "${E2E_XCLOSE:-}" ]] || e2e_fail "E2E_XCLOSE does not name the xclose tool: '${E2E_XCLOSE:-}'"
    xw "$(desk_player_copy "$E2E_XCLOSE")" "$main" || e2e_fail "xclose could not ask the main window to close"
    e2e_expect_exit 0
    ;;
wayland)
    ((links >= 1)) || e2e_fail "the game holds no connection to the Wayland compositor although QT_QPA_PLATFORM=wayland"
    [[ -z $x_windows ]] || e2e_fail "the game mapped windows on XWayland although QT_QPA_PLATFORM=wayland: $x_windows"
    # It keeps running as a Wayland client: a later picture of the session
    # still shows it.
    screenshot later
    ((VIVID >= before + 20000)) || e2e_fail "the session no longer shows the game ($VIVID vivid pixels)"
    e2e_expect_running "as a Wayland client"
    ;;
esac
e2e_pass
