#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs every test.
# With --sanitize: the same in a separate build with AddressSanitizer and UBSan.
# DRAVELIN_WERROR=ON in the environment makes compiler warnings errors (CI sets it).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
options=(-DDRAVELIN_WERROR="${DRAVELIN_WERROR:-OFF}")
if [ "${1:-}" = "--sanitize" ]; then
    build=build-sanitize
    options+=(-DDRAVELIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
fi

tools/deps.sh
mkdir -p "$build"
if ! cmake -S . -B "$build" -G Ninja "${options[@]}" >"$build/configure.log" 2>&1; then
    cat "$build/configure.log"
    echo "Configuring failed; the lines above say why." >&2
    exit 1
fi
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure
