#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Drives two clients on one $DISPLAY with real X input: client A at the screen's top, client B
# below it, both set to the port. Each step "A:command" or "B:command" types the command into
# that client's window and presses Enter, then waits for the server's own line about it (the
# server's log is $DRAVELIN_SERVER_LOG). At the end it waits until both boards' pixels have
# settled, writes a screenshot of the screen and closes both clients.
# Usage: drive-pair.sh CLIENT PORT SCREENSHOT STEP...
set -euo pipefail
driver_name=drive-pair
# shellcheck source=tools/xwait.sh
source "$(dirname "$0")/xwait.sh"

client=$1 port=$2 screenshot=$3
shift 3
server_log=${DRAVELIN_SERVER_LOG:?the server log is needed to wait for its answers}
export QT_QPA_PLATFORM=xcb # real X windows, whatever the caller's environment says
readonly below=760         # where client B's window starts, in pixels from the top

# How many lines the server wrote about what its clients and games did.
answers() {
    awk '/^(client|game) [0-9]+: / && !/^client [0-9]+: (connected|disconnected)/ { n++ } END { print n + 0 }' \
        "$server_log"
}
answered() { (($(answers) > $1)); }

pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
declare -A window top

start_client() { # name, top
    "$client" &
    pids+=($!)
    local found
    found=$(timeout 30 xdotool search --all --sync --onlyvisible --pid "$!" --name '^Dravelin$' |
        head -n 1) || fail "client $1's window was never mapped"
    [ -n "$found" ] || fail "client $1's window was never mapped"
    window[$1]=$found top[$1]=$2
    xdotool windowmove --sync "$found" 0 "$2"
    focus "$1"
    click "$1" 72 18 # the Port box
    xdotool key ctrl+a type "$port"
}

focus() { timeout 10 xdotool windowfocus --sync "${window[$1]}" || fail "client $1 never took the focus"; }
# Fields are clicked at their middle; the window's client area starts where the window does.
click() { xdotool mousemove "$2" $((${top[$1]} + $3)) click 1; }

start_client A 0
start_client B "$below"

for step in "$@"; do
    name=${step%%:*} command=${step#*:}
    before=$(answers)
    focus "$name"
    click "$name" 400 50 # the command line
    xdotool key ctrl+a type "$command"
    xdotool key Return
    follow_until "$server_log" 30 answered "$before" ||
        fail "timed out after waiting for the server's answer to $name's $command"
done

# Drawn once both boards have stayed the same over several grabs in a row.
boards_digest() {
    import -window root -crop 209x209+726+89 png:- 2>/dev/null | md5sum
    import -window root -crop 209x209+726+$((89 + below)) png:- 2>/dev/null | md5sum
}
wait_settled 30 "both boards' pixels to settle" boards_digest

import -window root "$screenshot"
echo "$screenshot"
