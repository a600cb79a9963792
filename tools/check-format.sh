#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a C++ file differs from what clang-format makes of it, and shows the difference.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format >/dev/null || {
    echo "clang-format is not installed (tools/deps.sh installs it)" >&2
    exit 1
}
status=0
while IFS= read -r file; do
    if ! diff -u "$file" <(clang-format --style=file "$file") >/tmp/format.$$ 2>&1; then
        echo "Not formatted: $file"
        cat /tmp/format.$$
        status=1
    fi
done < <(git ls-files '*.cpp' '*.h')
rm -f /tmp/format.$$
[ "$status" -eq 0 ] && echo "Formatting: every C++ file is as clang-format makes it."
exit "$status"
