#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Drives the client with real X input on $DISPLAY: starts it, sets the port, sends each command
# as a user would (type, Enter), writes a screenshot of the screen and closes the client.
# With DRAVELIN_SERVER_LOG naming the server's log, each command waits for the server's own
# line about it; the screenshot waits until the board's pixels have settled.
# A command written keys:KEY... presses those keys (xdotool names) and then Enter instead.
# Usage: drive-client.sh CLIENT PORT SCREENSHOT COMMAND...
set -euo pipefail
driver_name=drive-client
# shellcheck source=tools/xwait.sh
source "$(dirname "$0")/xwait.sh"

client=$1 port=$2 screenshot=$3
shift 3
server_log=${DRAVELIN_SERVER_LOG:-}
export QT_QPA_PLATFORM=xcb # a real X window, whatever the caller's environment says

"$client" &
client_pid=$!
trap 'kill "$client_pid" 2>/dev/null || true' EXIT

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Dravelin$' | head -n 1) ||
    fail "the client's window was never mapped"
[ -n "$window" ] || fail "the client's window was never mapped"
timeout 10 xdotool windowfocus --sync "$window" || fail "the client's window never took the focus"

# The window's client area starts where the window does; fields are clicked at their middle.
eval "$(xdotool getwindowgeometry --shell "$window")"
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; }

# How many lines the server wrote about what its clients did (not their coming and going).
answers() {
    awk '/^client [0-9]+: / && !/^client [0-9]+: (connected|disconnected)/ { n++ } END { print n + 0 }' \
        "$server_log"
}
answered() { (($(answers) > $1)); }

click 72 18 # the Port box
xdotool key ctrl+a type "$port"
click 400 50 # the command line
for command in "$@"; do
    before=0
    [ -z "$server_log" ] || before=$(answers)
    if [[ $command == keys:* ]]; then
        read -ra keys <<<"${command#keys:}"
        xdotool key "${keys[@]}" Return
    else
        xdotool key ctrl+a type "$command"
        xdotool key Return
    fi
    [ -z "$server_log" ] || follow_until "$server_log" 30 answered "$before" ||
        fail "timed out after waiting for the server's answer to $command"
done

# The last answer is drawn once the board has stayed the same over several grabs in a row.
board_digest() { import -window root -crop 209x209+726+89 png:- 2>/dev/null | md5sum; }
wait_settled 30 "the board's pixels to settle" board_digest

import -window root "$screenshot"
echo "$screenshot"
