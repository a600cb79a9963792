#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program takes no command line, so Qt's own options must not change its window either:
# started with -qwindowtitle and -qwindowgeometry, the real client under a real X server opens
# the same window, with the same title, place and size, as when started without them.
# Usage: e2e_qtoptions.sh CLIENT (run inside xvfb-run)
set -euo pipefail
client=$1
export QT_QPA_PLATFORM=xcb # a real X window, whatever the caller's platform
pid=""
trap 'kill "$pid" 2>/dev/null || true' EXIT

# Starts the client with the arguments given and prints its window's title and geometry.
window_of() { # arguments...
    local window
    "$client" "$@" &
    pid=$!
    window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" | head -n 1) ||
        { echo "FAIL: the client's window was never mapped" >&2; return 1; }
    echo "title=$(xdotool getwindowname "$window")"
    xdotool getwindowgeometry --shell "$window" | grep -E '^(X|Y|WIDTH|HEIGHT)='
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

plain=$(window_of)
echo "without options: $(tr '\n' ' ' <<<"$plain")"
optioned=$(window_of -qwindowtitle Other -qwindowgeometry 600x400+10+10)
echo "with Qt's options: $(tr '\n' ' ' <<<"$optioned")"
if [ "$plain" = "$optioned" ]; then
    echo "PASS: Qt's options change neither the title nor the place nor the size"
else
    echo "FAIL: Qt's options changed the window"
    exit 1
fi
