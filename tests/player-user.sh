#!/usr/bin/env bash
# Prints the name of an unprivileged user to run a test's player as, making a
# throwaway system user "poterin-player" (no home, no login shell) when there
# is none yet. Tests run as root, and root ignores the permission bits that
# stop a real player, so permission cases run the player as this user
# (setpriv --reuid/--regid). Run as a user other than root, it prints that
# user: the tests then run as it directly.
set -euo pipefail

if [[ $(id -u) -ne 0 ]]; then
    id -un
    exit 0
fi
user=poterin-player
# Tests running in parallel may race to make the user: useradd then fails on
# its lock, and a later round finds the user made by the other.
for _ in $(seq 50); do
    id -u "$user" >/dev/null 2>&1 && { echo "$user"; exit 0; }
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
        --user-group "$user" >/dev/null 2>&1 || sleep 0.1
done
echo "cannot make the unprivileged user $user" >&2
exit 1
