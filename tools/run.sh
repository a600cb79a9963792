#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, starts the demo game server on 127.0.0.1:1234 unless
# something already listens there, and starts the client. Without a display it runs a short
# scripted demo on a virtual one and writes a screenshot instead.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build

server_pid=""
stop_server() {
    [ -n "$server_pid" ] || return 0
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
}
trap stop_server EXIT
if ! (exec 3<>/dev/tcp/127.0.0.1/1234) 2>/dev/null; then
    build/dravelin-server --port 1234 >build/dravelin-server.log 2>&1 &
    server_pid=$!
    for _ in $(seq 50); do
        (exec 3<>/dev/tcp/127.0.0.1/1234) 2>/dev/null && break
        sleep 0.1
    done
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    build/dravelin
else
    echo "No display found, so the client plays a short scripted demo on a virtual display instead."
    screenshot="$PWD/build/dravelin-demo.png"
    xvfb-run -a -s "-screen 0 1100x800x24" \
        DRAVELIN_SERVER_LOG="${server_pid:+build/dravelin-server.log}" tools/drive-client.sh build/dravelin 1234 "$screenshot" NEW 32-28 >/dev/null
    echo "Screenshot of the demo: $screenshot"
fi
