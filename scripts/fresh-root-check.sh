#!/usr/bin/env bash
# Before a release: runs the whole `make test` in a clean Debian 12 root, as
# on a new user's machine. debootstrap makes a minimal bookworm root with
# only git, make, sudo and ca-certificates; the working tree (tracked and
# new files, no build folders) is copied in, the packages are installed
# there by scripts/install-deps.sh, and `make test` runs under chroot with
# /proc, /sys and /dev mounted and no network. Needs root. KEEP_ROOT=1 keeps
# the root for a look after.
#
#   sudo scripts/fresh-root-check.sh [jobs]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
jobs=${1:-8}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

[ "$(id -u)" -eq 0 ] || { echo "fresh-root-check: run as root (debootstrap and chroot need it)" >&2; exit 1; }
if ! command -v debootstrap >/dev/null; then
    apt-get install -y -qq --no-install-recommends debootstrap
fi

root=$(mktemp -d /var/tmp/pgt-fresh-root.XXXXXX)
mounted=()
cleanup() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount -l "${mounted[$i]}" 2>/dev/null || true
    done
    if [ "${KEEP_ROOT:-0}" = 1 ]; then
        echo "fresh-root-check: the root stays at $root"
    else
        rm -rf --one-file-system "$root"
    fi
}
trap cleanup EXIT

echo "fresh-root-check: making a Debian 12 root in $root"
debootstrap --variant=minbase --include=git,make,sudo,ca-certificates bookworm "$root" "$mirror"

mkdir -p "$root/src"
(cd "$src" && git ls-files -z --cached --others --exclude-standard |
    grep -zv -e '^build' -e '^build-asan' | tar --null -T - -cf -) | tar -xf - -C "$root/src"
cp /etc/resolv.conf "$root/etc/resolv.conf"

mount -t proc proc "$root/proc" && mounted+=("$root/proc")
mount -t sysfs sys "$root/sys" && mounted+=("$root/sys")
mount --bind /dev "$root/dev" && mounted+=("$root/dev")
mount --bind /dev/pts "$root/dev/pts" && mounted+=("$root/dev/pts")

in_root() {
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        /bin/bash -c "cd /src && $1"
}
echo "fresh-root-check: installing the packages in the clean root"
in_root "scripts/install-deps.sh"
# The tests run without the network: X servers also listen on abstract
# sockets, which a chroot shares with the machine, so a display number taken
# outside would reach that other server.
echo "fresh-root-check: make test in the clean root"
status=0
export -f in_root
export root
unshare --net /bin/bash -c "ip link set lo up 2>/dev/null; in_root 'make test JOBS=$jobs'" || status=$?
if [ $status -eq 0 ]; then
    echo "fresh-root-check: make test passed in a clean Debian 12 root"
else
    echo "fresh-root-check: make test failed in the clean root (exit value $status)" >&2
fi
exit $status
