#!/usr/bin/env bash
# The test "setup_locale": the locale NAME, generated unless the system has
# it, once before every test that runs the game under it. The test command
# generates it before the tiers as well; this makes CTest run by itself pass
# on a fresh machine. A test cannot answer a password prompt, so a user who is
# not root needs sudo without one here.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
ensure_locale "$1" -n || true
has_locale "$1" || {
    echo "the locale $1 is not generated here, and this user cannot generate it:" \
        "run ./scripts/test.sh once, or generate it as root (locale-gen)" >&2
    exit 1
}
echo "the locale $1 is there"
