#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the client and the demo server, starts the server on
# 127.0.0.1:1234 unless something already listens there, and starts the client. The server
# that a run started keeps going while the client of any run is open, and stops with the
# last of them. Without a display it runs a short scripted demo on a virtual one and writes
# a screenshot instead.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh
mkdir -p build/run
log=build/run/build.log

# Build progress on one line; the compiler's own lines only when something fails.
if ! {
    cmake -S . -B build -G Ninja >"$log" 2>&1 &&
        cmake --build build --target dravelin dravelin-server 2>&1 | tee -a "$log" |
        while IFS= read -r line; do
            if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
                printf '\rBuilding Dravelin: step %s of %s' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
            fi
        done
    [ "${PIPESTATUS[0]}" -eq 0 ]
}; then
    echo
    cat "$log"
    echo "The build failed; the lines above say why." >&2
    exit 1
fi
printf '\rBuilding Dravelin: done.%30s\n' ''

listening() { (exec 3<>/dev/tcp/127.0.0.1/1234) 2>/dev/null; }

# Runs that are open, and the server one of them started, are kept in build/run; the lock
# keeps two runs from deciding at the same moment.
exec 9>build/run/lock
flock 9
touch "build/run/client.$$"
if ! listening; then
    server_log=build/dravelin-server.log
    true >"$server_log" # emptied first, so that only this server's lines count
    setsid build/dravelin-server --port 1234 >>"$server_log" 2>&1 </dev/null 9>&- &
    echo $! >build/run/server.pid
    server_listens() { grep -q '^dravelin-server: listening on' "$server_log"; }
    # shellcheck source=tools/xwait.sh
    source tools/xwait.sh
    # Without that line within 5 seconds the client starts anyway and reports what it finds.
    follow_until "$server_log" 5 server_listens || true
fi
flock -u 9

# The last run to leave stops the server that a run started.
others_open() {
    local other
    for other in build/run/client.*; do
        [ -e "$other" ] || continue
        kill -0 "${other##*.}" 2>/dev/null && return 0
        rm -f "$other" # a run that ended without saying so no longer counts
    done
    return 1
}
leave() {
    flock 9
    rm -f "build/run/client.$$"
    if ! others_open && [ -f build/run/server.pid ]; then
        kill "$(cat build/run/server.pid)" 2>/dev/null || true
        rm -f build/run/server.pid
    fi
    flock -u 9
}
trap leave EXIT

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    build/dravelin
else
    echo "No display found, so the client plays a short scripted demo on a virtual display instead."
    screenshot="$PWD/build/dravelin-demo.png"
    DRAVELIN_SERVER_LOG="$([ -f build/run/server.pid ] && echo build/dravelin-server.log)" \
        xvfb-run -a -s "-screen 0 1100x800x24" \
        tools/drive-client.sh build/dravelin 1234 "$screenshot" NEW 32-28 >/dev/null
    echo "Screenshot of the demo: $screenshot"
fi
