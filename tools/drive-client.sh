#!/usr/bin/env bash
# Drives the client with real X input on $DISPLAY: starts it, sets the port, sends each command
# as a user would (type, Enter), writes a screenshot of the screen and closes the client.
# Usage: drive-client.sh CLIENT PORT SCREENSHOT COMMAND...
set -euo pipefail

client=$1 port=$2 screenshot=$3
shift 3

"$client" &
client_pid=$!
trap 'kill "$client_pid" 2>/dev/null || true' EXIT

window=$(xdotool search --sync --name '^Dravelin$' | head -n 1)
xdotool windowfocus --sync "$window"
sleep 0.3

# The window's client area starts where the window does; fields are clicked at their middle.
eval "$(xdotool getwindowgeometry --shell "$window")"
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; }

click 72 18 # the Port box
xdotool key ctrl+a type "$port"
click 400 50 # the command line
for command in "$@"; do
    xdotool key ctrl+a type "$command"
    xdotool key Return
    sleep 0.6 # the server answers well within this
done
sleep 1 # a slow (sanitizer) build has drawn the last answer by now

import -window root "$screenshot"
echo "$screenshot"
