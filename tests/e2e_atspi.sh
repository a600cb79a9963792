#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End to end for screen readers: the real client under Xvfb on its own D-Bus session with an
# AT-SPI bus, driven by real X input against the real server; after a move, a reader of the
# AT-SPI tree must find the board's squares named as the position says.
# Usage: e2e_atspi.sh CLIENT SERVER. Exits 77 (skipped) where the bus cannot be had.
set -euo pipefail
client=$1 server=$2
here=$(cd "$(dirname "$0")" && pwd)

skip() { echo "SKIP: $*"; exit 77; }
launcher=/usr/libexec/at-spi-bus-launcher
if [ "${DRAVELIN_ATSPI_INSIDE:-}" != 1 ]; then
    for tool in dbus-run-session xvfb-run xdotool; do
        command -v "$tool" >/dev/null || skip "$tool is not installed"
    done
    [ -x "$launcher" ] || skip "at-spi2-core is not installed"
    /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is not installed"
    export DRAVELIN_ATSPI_INSIDE=1
    exec dbus-run-session -- xvfb-run -a -s "-screen 0 1100x800x24" "$0" "$@"
fi

export QT_QPA_PLATFORM=xcb QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT

"$launcher" --launch-immediately >/dev/null 2>&1 &
pids+=($!)

driver_name="FAIL (e2e_atspi)"
# shellcheck source=tools/xwait.sh
source "$here/../tools/xwait.sh"
start_server "$work/server.log" "$server" --port 0 --db :memory: ||
    { echo "FAIL: the server did not start"; cat "$work/server.log"; exit 1; }
pids+=("$server_pid")

"$client" >"$work/client.log" 2>&1 &
pids+=($!)
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Dravelin$' | head -n 1) ||
    { echo "FAIL: the client's window was never mapped"; exit 1; }
timeout 10 xdotool windowfocus --sync "$window"
eval "$(xdotool getwindowgeometry --shell "$window")"
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; }
moves() { grep -c '^client [0-9]*: white ' "$work/server.log" || true; }

click 72 18
xdotool key ctrl+a type "$port"
click 400 50
for command in NEW 32-28; do
    xdotool key ctrl+a type "$command"
    xdotool key Return
done
moved() { [ "$(moves)" -ge 1 ]; }
follow_until "$work/server.log" 30 moved || fail "timed out after waiting for the server to see the move"
black=$(sed -n 's/^client 1: white 32-28, black \([0-9]*\)-\([0-9]*\)$/\1 \2/p' "$work/server.log")
read -r from to <<<"$black"

# Not exec'd: the trap must still stop the server, the client and the bus.
status=0
timeout 60 /usr/bin/python3 "$here/atspi_board.py" \
    32="32: empty" 28="28: white man" 1="1: black man" 50="50: white man" \
    "$from=$from: empty" "$to=$to: black man" || status=$?
exit "$status"
