#!/usr/bin/env bash
# Prints the name of the unprivileged user that permission cases run the
# player as. Tests run as root, and root ignores the permission bits that stop
# a real player, so those cases run the player as the throwaway system user
# "poterin-player" (no home, no login shell; setpriv --reuid/--regid). Run as
# a user other than root, it prints that user: the tests then run as it
# directly.
#
#   player-user.sh make   makes the user when there is none yet (as root), then
#                         prints it: the test "setup_player", which CTest runs
#                         once before every test that needs the player
#   player-user.sh        prints it; fails when it has not been made
#
# The user is made once, never by the tests themselves: useradd run by many
# tests at once was seen to give one name two uids, one of them lost from
# /etc/passwd, and the tests that had been handed the lost uid failed.
set -euo pipefail

if [[ $(id -u) -ne 0 ]]; then
    id -un
    exit 0
fi
user=poterin-player
if [[ ${1:-} == make ]]; then
    # One maker at a time, also across CTest runs side by side.
    exec {lock}<"$0"
    flock "$lock"
    id -u "$user" >/dev/null 2>&1 ||
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
            --user-group "$user"
fi
id -u "$user" >/dev/null 2>&1 || {
    echo "there is no user $user: CTest's test setup_player makes it" >&2
    exit 1
}
echo "$user"
