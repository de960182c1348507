#!/usr/bin/env bash
# Runs the test command (scripts/test.sh: every tier, the sanitizer build and
# the package check) once more on Debian 13, with its own Qt 6.8, SDL 2.32 and
# FreeType 2.13, in a Debian 13 root made with debootstrap from the Debian
# archive this machine's apt uses. The root is kept between runs in
# POTERIN_DEBIAN13_ROOT (/var/cache/poterin/debian13 unless set): the first run
# makes it and installs the project's packages there (a few minutes), later
# runs only look for missing packages and copy the source again.
#
# The source as it is now (tracked files and untracked ones git does not
# ignore) is copied into the root as /poterin, whose build folders
# (build-tests, build-asan, build-package) stay there between runs. Every
# command runs in a mount namespace of its own, where /proc, /sys and /dev are
# mounted for the root and vanish with it; the tests also in a network
# namespace of their own, so that the root's X servers and sound servers never
# meet the machine's.
#
# Needs root (debootstrap, chroot, mounts): run by a user who is not root, it
# runs itself again through sudo.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if ((EUID)); then
    exec sudo "POTERIN_DEBIAN13_ROOT=${POTERIN_DEBIAN13_ROOT:-}" bash "$0" "$@"
fi

root=${POTERIN_DEBIAN13_ROOT:-/var/cache/poterin/debian13}
made=$root/.poterin-root-made
phase() { echo "== Debian 13, ${SECONDS}s: $*"; }

# The Debian archive this machine's apt reads (not its security archive),
# from a deb822 sources file or the one-line sources.list.
debian_mirror() {
    local uri
    uri=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
        awk '/^URIs:/ { for (i = 2; i <= NF; i++) print $i }' | grep -v -- '-security' | head -n1)
    [[ -n $uri ]] || uri=$(awk '$1 == "deb" && $0 !~ /security/ {
        for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list 2>/dev/null)
    [[ -n $uri ]] || { echo "no Debian archive in apt's sources here" >&2; return 1; }
    echo "$uri"
}

# in_root [--offline] COMMAND...: runs a command as root in the Debian 13 root,
# with /proc, /sys and /dev mounted for it in a mount namespace of its own,
# where the root is also a mount point, as weston's XWayland needs. With
# --offline, also in a network namespace of its own with only loopback.
in_root() {
    local net=() offline=''
    if [[ $1 == --offline ]]; then
        net=(--net)
        offline=1
        shift
    fi
    unshare --mount "${net[@]}" --fork bash -c '
        set -e
        root=$1 offline=$2
        shift 2
        [[ -z $offline ]] || ip link set lo up
        mount --bind "$root" "$root"
        mount -t proc proc "$root/proc"
        mount -t sysfs sys "$root/sys"
        mount --rbind /dev "$root/dev"
        exec chroot "$root" env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            LANG=C.UTF-8 TERM="${TERM:-dumb}" "$@"
    ' in_root "$root" "$offline" "$@"
}

phase "the root, in $root"
install_missing debootstrap iproute2
# A root this command began is marked at once, so that one left half made is
# made again; a folder it did not begin is never removed.
if [[ ! -e $made ]]; then
    if [[ -e $root && ! -e $root/.poterin-root && -n $(ls -A "$root") ]]; then
        echo "$root holds files this command did not put there; set POTERIN_DEBIAN13_ROOT to another folder" >&2
        exit 1
    fi
    rm -rf "$root"
    mkdir -p "$root"
    touch "$root/.poterin-root"
    mirror=$(debian_mirror)
    debootstrap --variant=minbase trixie "$root" "$mirror" >"$root.debootstrap.log" 2>&1 || {
        tail -n 20 "$root.debootstrap.log" >&2
        echo "debootstrap failed (its log: $root.debootstrap.log)" >&2
        exit 1
    }
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"

phase "the source, copied to /poterin"
copy=$root/poterin
mkdir -p "$copy"
find "$copy" -mindepth 1 -maxdepth 1 ! -name 'build-*' -exec rm -rf {} +
(cd "$top" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [[ -e $f || -L $f ]] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -xf - -C "$copy"

# The project's own lists of packages, installed as on any machine
# (scripts/common.sh looks up what is missing by name), and the locale.
phase "the root's packages"
in_root bash -c 'source /poterin/scripts/common.sh &&
    install_missing "${game_packages[@]}" "${package_packages[@]}" "${test_packages[@]}" &&
    ensure_locale ja_JP.UTF-8'
touch "$made"
# The libraries the tests meet there, looked up by name (Debian 13's carry
# t64 in theirs).
in_root dpkg-query -W -f='${Package} ${Version}\n' 'libqt6core6*' 'libsdl2-2.0-0*' 'libfreetype6*'

phase "the test command"
in_root --offline bash /poterin/scripts/test.sh
phase "done (build folders and artifacts in $copy)"
