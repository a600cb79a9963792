#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End to end under a real X server: the real client, driven by real X input, plays against the
# real demo server; the board's pixels in a screenshot must show the game the server reports.
# A second case: two clients play each other through the server, and both boards must show
# the same position. A third: a player who observes a game and then starts their own sees only
# their own game's positions, while the observed game goes on.
# Usage: e2e_x11.sh CLIENT SERVER DRIVER PAIR_DRIVER (run inside xvfb-run)
set -euo pipefail
client=$1 server=$2 driver=$3 pair_driver=$4
export QT_QPA_PLATFORM=xcb # the test needs a real X window, whatever the caller's platform
work=$(mktemp -d)
server_pid=""
trap 'kill "$server_pid" 2>/dev/null || true; rm -rf "$work"' EXIT

driver_name="FAIL (e2e_x11)"
# shellcheck source=tools/xwait.sh
source "$(dirname "$driver")/xwait.sh"
server_started() { # log
    start_server "$1" "$server" --port 0 --db :memory: ||
        { echo "FAIL: the server did not start listening"; cat "$1"; exit 1; }
}

# Case 1: one client plays the computer.
server_started "$work/server.log"
DRAVELIN_SERVER_LOG="$work/server.log" "$driver" "$client" "$port" "$work/shot.png" \
    NEW keys:Up 32-28 \
    >/dev/null || { echo "FAIL: driving the client"; cat "$work/server.log"; exit 1; }
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true

passed=0 failures=0
check() { # what, expected, actual
    if [ "$2" = "$3" ]; then
        echo "PASS: $1"
        passed=$((passed + 1))
    else
        echo "FAIL: $1: expected $2, got $3"
        failures=$((failures + 1))
    fi
}

# The server's view: the game it played.
black_move=$(sed -n 's/^client 1: white 32-28, black \([0-9]*-[0-9]*\)$/\1/p' "$work/server.log")
check "the server saw NEW then 32-28 and answered" yes "$([ -n "$black_move" ] && echo yes || echo no)"
check "Up then Enter sent NEW again" 2 "$(grep -c '^client 1: new game$' "$work/server.log")"
cat "$work/server.log"

# The window sits at the screen's top-left corner, 4 pixels beyond it, as laid out.
centre_colour() { # screenshot, square[, window top]
    local n=$2 row=$(( ($2 - 1) / 5 )) place=$(( ($2 - 1) % 5 ))
    local x=$(( (row % 2 == 0 ? 758 : 739) + 38 * place + 10 - 4 ))
    local y=$(( ${3:-0} + 102 + 19 * row + 10 - 4 ))
    convert "$1" -format "%[fx:int(255*p{$x,$y}.r)],%[fx:int(255*p{$x,$y}.g)],%[fx:int(255*p{$x,$y}.b)]" info:
}
white=255,255,255 black=0,0,0 brown=193,97,0
shot=$work/shot.png
check "square 32 is empty after 32-28" "$brown" "$(centre_colour "$shot" 32)"
check "square 28 holds the white man" "$white" "$(centre_colour "$shot" 28)"
if [ -n "$black_move" ]; then
    check "black's man left square ${black_move%-*}" "$brown" "$(centre_colour "$shot" "${black_move%-*}")"
    check "black's man stands on square ${black_move#*-}" "$black" "$(centre_colour "$shot" "${black_move#*-}")"
fi
check "square 1 still holds a black man" "$black" "$(centre_colour "$shot" 1)"
check "square 50 still holds a white man" "$white" "$(centre_colour "$shot" 50)"

# Case 2: two clients, one above the other, play each other: alice (A) white, bob (B) black.
server_started "$work/pair.log"
DRAVELIN_SERVER_LOG="$work/pair.log" "$pair_driver" "$client" "$port" "$work/pair.png" \
    "A:NAME alice" "A:SEEK white" "B:NAME bob" "B:PLAY alice" \
    A:32-28 B:19-23 A:28x19 B:14x23 \
    >/dev/null || { echo "FAIL: driving the two clients"; cat "$work/pair.log"; exit 1; }
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
cat "$work/pair.log"

check "the server saw the game to black's 14x23" 1 "$(grep -c '^game 1: black 14x23$' "$work/pair.log")"
pair=$work/pair.png
board_of() { convert "$pair" -crop 209x209+726+$((89 + $1)) +repage -depth 8 rgb:- | md5sum; }
check "both boards show the same pixels" "$(board_of 0)" "$(board_of 760)"
for top in 0 760; do
    where=$([ "$top" = 0 ] && echo "alice's" || echo "bob's")
    check "$where board: black's man took on 19 and stands on 23" "$black" "$(centre_colour "$pair" 23 "$top")"
    for square in 14 19 28 32; do
        check "$where board: square $square is empty" "$brown" "$(centre_colour "$pair" "$square" "$top")"
    done
    check "$where board: square 31 still holds a white man" "$white" "$(centre_colour "$pair" 31 "$top")"
done

# Case 3: bob (B) starts a game against the computer, game 1; alice (A) observes it, then starts
# her own game 2 and plays 32-28, and then bob plays 33-29. Alice's board shows her game alone.
server_started "$work/own.log"
DRAVELIN_SERVER_LOG="$work/own.log" "$pair_driver" "$client" "$port" "$work/own.png" \
    "B:NEW" "A:OBSERVE 1" "A:NEW" A:32-28 B:33-29 \
    >/dev/null || { echo "FAIL: driving the observer"; cat "$work/own.log"; exit 1; }
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
cat "$work/own.log"

check "the server saw alice observe game 1" 1 "$(grep -c ': observes game 1$' "$work/own.log")"
check "the server saw bob's 33-29 after alice's game began" 1 "$(grep -c ': white 33-29, black ' "$work/own.log")"
own_reply=$(sed -n 's/^client [0-9]*: white 32-28, black \([0-9]*-[0-9]*\)$/\1/p' "$work/own.log")
own=$work/own.png
check "alice's board: her 32-28 is there" "$white" "$(centre_colour "$own" 28)"
for square in 33 31; do
    check "alice's board: square $square still holds her white man" "$white" "$(centre_colour "$own" "$square")"
done
for square in 32 29; do
    check "alice's board: square $square is empty, as in her game" "$brown" "$(centre_colour "$own" "$square")"
done
if [ -n "$own_reply" ]; then
    check "alice's board: the computer's reply stands on ${own_reply#*-}" "$black" "$(centre_colour "$own" "${own_reply#*-}")"
fi

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
