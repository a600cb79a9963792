#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages from a copy of the source tree as a distribution would
# (dpkg-buildpackage -us -uc -b, and -S for the source package) and checks them: the files each
# binary package holds, their dependencies, the maintainer scripts that debhelper wrote for the
# service, and lintian --pedantic on both.
# The packages are left in OUT_DIR for package_install_check.sh.
# Usage: package_check.sh SOURCE_DIR OUT_DIR
set -euo pipefail
source_dir=$1 out=$2

for tool in dpkg-buildpackage dh dpkg-deb lintian; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (tools/deps.sh)"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Build folders and version control stay behind, as in a clean checkout.
mkdir "$work/dravelin"
tar -C "$source_dir" --exclude=./.git --exclude='./build*' --exclude='./obj-*' -cf - . |
    tar -C "$work/dravelin" -xf -
# The source package too, for lintian's view of debian/ itself.
if ! (cd "$work/dravelin" && dpkg-buildpackage -us -uc -S &&
    DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1; then
    tail -n 40 "$work/build.log"
    echo "FAIL: dpkg-buildpackage -us -uc -S, then -b; the lines above say why"
    exit 1
fi
rm -rf "$out"
mkdir -p "$out"
mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$work"/*.dsc "$work"/*.tar.* "$out"/
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
client=$out/dravelin_${version}_$arch.deb server=$out/dravelin-server_${version}_$arch.deb

passed=0 failures=0
pass() { echo "PASS: $1"; passed=$((passed + 1)); }
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }
check() { # what, command...
    local what=$1
    shift
    if "$@" >"$work/out" 2>&1; then pass "$what"; else fail "$what" && cat "$work/out"; fi
}
same() { # what, expected, actual
    if [ "$2" = "$3" ]; then
        pass "$1"
    else
        fail "$1"
        diff <(echo "$2") <(echo "$3") || true
    fi
}

# The files and links of a package, without the folders.
contents() { dpkg-deb --fsys-tarfile "$1" | tar -t | grep -v '/$' | sed 's|^\./||' | sort; }
field() { dpkg-deb --field "$1" "$2"; }
# The names of the packages that a package depends on, one a line.
depends() { field "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//'; }
script() { dpkg-deb --ctrl-tarfile "$1" | tar -xO "./$2" 2>/dev/null; }
unit() { dpkg-deb --fsys-tarfile "$server" | tar -xO ./lib/systemd/system/dravelin-server.service; }

id=org.dravelin.Dravelin
icons=$(for size in 16 22 24 32 48 64 128 256; do
    echo "usr/share/icons/hicolor/${size}x$size/apps/$id.png"
done)
same "the client package holds the client, its desktop files and its manual page" "$(sort <<EOF
usr/bin/dravelin
usr/share/applications/$id.desktop
usr/share/metainfo/$id.metainfo.xml
usr/share/icons/hicolor/scalable/apps/$id.svg
$icons
usr/share/man/man6/dravelin.6.gz
usr/share/doc/dravelin/changelog.gz
usr/share/doc/dravelin/copyright
usr/share/lintian/overrides/dravelin
EOF
)" "$(contents "$client")"
same "the server package holds the server, its unit and its manual page" "$(sort <<EOF
usr/bin/dravelin-server
lib/systemd/system/dravelin-server.service
usr/share/man/man6/dravelin-server.6.gz
usr/share/doc/dravelin-server/changelog.gz
usr/share/doc/dravelin-server/copyright
usr/share/lintian/overrides/dravelin-server
EOF
)" "$(contents "$server")"

same "the client recommends the server" dravelin-server "$(field "$client" Recommends)"
for name in libqt6widgets6 qt6-qpa-plugins; do
    check "the client depends on $name" grep -qx $name <(depends "$client")
done
# The SQLite driver is loaded at run time, where dpkg-shlibdeps cannot see it.
for name in libqt6network6 libqt6sql6 libqt6sql6-sqlite; do
    check "the server depends on $name" grep -qx $name <(depends "$server")
done
check "the client needs no maintainer scripts" \
    sh -c "! dpkg-deb --ctrl-tarfile '$client' | tar -t | grep -Eq 'inst|rm'"

# debhelper's scripts for the service: enabled and started on install (started only where
# systemd runs), stopped on removal, forgotten on purge, where the game records go too.
# A script as one line, to match across its lines with an extended regular expression.
has() { grep -Eq "$2" <<<"$(script "$server" "$1" | tr -d '\n\t')"; }
check "postinst enables the unit" has postinst "deb-systemd-helper enable 'dravelin-server\.service'"
check "postinst starts the unit where systemd runs" has postinst \
    "if \[ -d /run/systemd/system \]; then.*_dh_action=start.*deb-systemd-invoke \\\$_dh_action 'dravelin-server\.service'"
check "prerm stops the unit where systemd runs" has prerm \
    "\[ -d /run/systemd/system \] ; then *deb-systemd-invoke stop 'dravelin-server\.service'"
check "postrm forgets the unit on purge" has postrm \
    "if \[ \"\\\$1\" = \"purge\" \]; then.*deb-systemd-helper purge 'dravelin-server\.service'"
check "postrm removes the game records on purge alone" has postrm \
    "if \[ \"\\\$1\" = purge \]; then *rm -rf /var/lib/private/dravelin-server /var/lib/dravelin-server *fi\$"
for name in postinst prerm postrm; do
    check "$name is valid shell" sh -n <(script "$server" $name)
done

check "the unit starts the installed server on 127.0.0.1:1234" \
    grep -qx 'ExecStart=/usr/bin/dravelin-server --host 127.0.0.1 --port 1234 --db /var/lib/dravelin-server/games.sqlite' \
    <(unit)
for line in DynamicUser=yes StateDirectory=dravelin-server ProtectSystem=strict \
    'RestrictAddressFamilies=AF_INET AF_INET6' WantedBy=multi-user.target; do
    check "the unit keeps $line" grep -qx "$line" <(unit)
done

# Errors and warnings fail; informational and pedantic tags are overridden with reasons in
# debian/*.lintian-overrides.
lintian --pedantic -I -E "$out"/*.changes >"$work/lintian" 2>&1 || true
grep -v '^running with root privileges' "$work/lintian" || true
same "lintian --pedantic reports no tags" "" "$(grep -E '^[EWIPX]: ' "$work/lintian")"

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
