#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the two packages with apt-get as a user would, then removes and purges them, in a
# throwaway copy of this machine's root: an overlay on / in a mount namespace of its own, with
# an empty /run, so that no systemd runs there, as in a container. The real root is only read.
# Checks that installing enables the unit, that systemd-analyze accepts it, that removing keeps
# the game records and that purging leaves nothing behind.
# Usage: package_install_check.sh PACKAGE_DIR (as root; skipped otherwise)
set -euo pipefail
debs=$(realpath "$1")

skip() { echo "SKIP: $*"; exit 77; }
if [ -z "${DRAVELIN_OVERLAY:-}" ]; then
    [ "$(id -u)" -eq 0 ] || skip "installing needs root, for a mount namespace and chroot"
    for tool in unshare chroot apt-get; do
        command -v "$tool" >/dev/null || skip "$tool is not installed"
    done
    unshare --mount true 2>/dev/null || skip "a mount namespace cannot be made here"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # The mounts end with the namespace, when the script run inside it exits.
    status=0
    DRAVELIN_OVERLAY=$work unshare --mount --propagation private "$0" "$@" || status=$?
    exit "$status"
fi

work=$DRAVELIN_OVERLAY root=$DRAVELIN_OVERLAY/root
mkdir -p "$work/upper" "$work/work" "$root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$work/upper,workdir=$work/work" "$root" 2>/dev/null ||
    skip "an overlay file system cannot be mounted here"
{ mount --bind /dev "$root/dev" && mount -t proc proc "$root/proc" &&
    mount -t tmpfs tmpfs "$root/run" && mount -t tmpfs tmpfs "$root/tmp"; } 2>/dev/null ||
    skip "/dev, /proc, /run and /tmp cannot be mounted in the overlay here"
mkdir "$root/tmp/debs"
cp "$debs"/dravelin_*.deb "$debs"/dravelin-server_*.deb "$root/tmp/debs/"
inside() { chroot "$root" env LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }

passed=0 failures=0
pass() { echo "PASS: $1"; passed=$((passed + 1)); }
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }
check() { # what, command...
    local what=$1
    shift
    if "$@" >"$work/out" 2>&1; then pass "$what"; else fail "$what" && cat "$work/out"; fi
}

# A machine that had them installed already starts here without them.
inside apt-get purge -y -qq dravelin dravelin-server >/dev/null 2>&1 || true
[ ! -d "$root/run/systemd/system" ] || skip "systemd seems to run inside the overlay"

packages=()
for deb in "$root"/tmp/debs/*.deb; do packages+=("/tmp/debs/${deb##*/}"); done
if ! inside apt-get install -y --no-install-recommends "${packages[@]}" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    echo "FAIL: apt-get install of both packages"
    exit 1
fi
pass "apt-get installs both packages where no systemd runs"
echo "--- dpkg -L dravelin dravelin-server"
inside dpkg -L dravelin dravelin-server | tee "$work/paths"
echo "---"
missing=$(while read -r path; do [ -e "$root$path" ] || echo "$path"; done <"$work/paths")
check "every path the packages list is there" test -z "$missing"
check "installing enabled the unit" test "$(readlink "$root/etc/systemd/system/multi-user.target.wants/dravelin-server.service")" = \
    /lib/systemd/system/dravelin-server.service
inside systemd-analyze verify dravelin-server.service >"$work/verify" 2>&1 && verified=yes || verified=no
cat "$work/verify"
check "systemd-analyze verify accepts the unit, without a word" \
    test "$verified,$(cat "$work/verify")" = "yes,"
check "the installed server runs" inside /usr/bin/dravelin-server --version

# Game records where systemd keeps a DynamicUser service's state (StateDirectory=): the folder
# under /var/lib/private and a link to it.
mkdir -p "$root/var/lib/private/dravelin-server"
echo records >"$root/var/lib/private/dravelin-server/games.sqlite"
ln -s private/dravelin-server "$root/var/lib/dravelin-server"
check "apt-get removes both" inside apt-get remove -y dravelin dravelin-server
check "removing keeps the game records" test -s "$root/var/lib/dravelin-server/games.sqlite"
# The client has no configuration files, so removing it has gone all the way already.
check "dpkg purges both" inside dpkg --purge dravelin dravelin-server

# All that installing, removing and purging wrote is in the overlay's upper layer.
echo "--- every file the overlay's upper layer holds after purging"
(cd "$work/upper" && find . ! -type d | sed 's|^\.||' | sort)
echo "--- what is left of them that is named after dravelin"
# man keeps the pages it formats in /var/cache/man: systemd-analyze's check of the unit's
# Documentation= put one there, which man-db's own clean-up removes later.
left=$(cd "$work/upper" && find . -iname '*dravelin*' | sed 's|^\.||' | { grep -v '^/var/cache/man/' || true; })
echo "$left"
echo "---"
check "purging leaves no file named after dravelin" test -z "$left"
remaining=$(while read -r path; do
    [ ! -e "$root$path" ] || [ -d "$root$path" ] || echo "$path"
done <"$work/paths")
check "no file the packages listed is left" test -z "$remaining"
check "dpkg knows neither package any more" \
    sh -c "! chroot '$root' dpkg-query -W -f='\${Status}\n' dravelin dravelin-server 2>/dev/null | grep -q ."

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
