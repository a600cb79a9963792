#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A blind player's game, heard through the Orca screen reader: the real client under Xvfb with
# a window manager, its own D-Bus session, AT-SPI bus and speech-dispatcher (with a silent
# voice that takes as long as speech would), driven by keys alone against the real server and
# the people around the player (orca_peers.py). Every check reads what Orca says, from the
# speech lines of its debug output; the timed ones also when the voice begins to say it.
# Usage: e2e_orca.sh CLIENT SERVER. Exits 77 (skipped) where a tool is missing.
set -euo pipefail
client=$1 server=$2
here=$(cd "$(dirname "$0")" && pwd)

skip() { echo "SKIP: $*"; exit 77; }
for tool in orca speech-dispatcher openbox dbus-launch Xvfb xdotool script python3; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || skip "at-spi2-core is not installed"
[ -x /usr/lib/speech-dispatcher-modules/sd_generic ] || skip "speech-dispatcher's generic module is missing"

# A home of its own: Orca refuses to start beside another Orca of the same user, and its
# settings, speech-dispatcher's and the sound setup must not touch the user's.
work=$(mktemp -d)
pids=()
cleanup() {
    # Orca first, and reaped: Orca refuses to start while any other Orca process of the user
    # exists, even one that has ended and was never waited for.
    if [ -n "${script_pid:-}" ]; then
        pkill -TERM -P "$script_pid" -x orca 2>/dev/null || true
        timeout 10 tail --pid="$script_pid" -f /dev/null || kill -KILL "$script_pid" 2>/dev/null
        wait "$script_pid" 2>/dev/null || true
    fi
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    [ -n "${DBUS_SESSION_BUS_PID:-}" ] && kill "$DBUS_SESSION_BUS_PID" 2>/dev/null
    pkill -f -- "-u $work/orca" 2>/dev/null || true
    # Orca spawned speech-dispatcher, which keeps its pid in the private runtime folder.
    local pidfile=$work/run/speech-dispatcher/pid/speech-dispatcher.pid
    [ -s "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null
    [ -z "${DRAVELIN_ORCA_LOG:-}" ] || cp "$work/orca.log" "$DRAVELIN_ORCA_LOG"
    [ -z "${DRAVELIN_ORCA_LOG:-}" ] || cp "$work/heard.log" "$DRAVELIN_ORCA_LOG.heard"
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work"/{home,run,config/speech-dispatcher/modules,orca}
chmod 700 "$work/run"
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
unset SESSION_MANAGER
# No sound card here: speech goes nowhere.
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$HOME/.asoundrc"
# The voice: speech-dispatcher's generic module runs a command for each piece of speech; this one
# writes down when it starts speaking what, then takes as long as a voice at the usual rate
# (15 characters a second) would. speech-dispatcher ends it early where the speech is stopped.
# What the listener hears, and when, is read from its log.
heard=$work/heard.log
touch "$heard"
cat >"$work/voice" <<'VOICE'
#!/bin/sh
printf '%s %s\n' "$(date +%H:%M:%S.%N)" "$1" >>"$HEARD"
exec sleep "$(awk -v n="${#1}" 'BEGIN { print n / 15 }')"
VOICE
chmod +x "$work/voice"
cat >"$XDG_CONFIG_HOME/speech-dispatcher/modules/voice.conf" <<CONF
GenericExecuteSynth "HEARD='$heard' $work/voice \'\$DATA\'"
AddVoice "en" "male1" "voice"
GenericLanguage "en" "english" "utf-8"
CONF
cat >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf" <<'CONF'
AddModule "voice" "sd_generic" "voice.conf"
DefaultModule voice
AudioOutputMethod "alsa"
LogDir "default"
CONF

driver_name="FAIL (e2e_orca)"
# shellcheck source=tools/xwait.sh
source "$here/../tools/xwait.sh"

mkfifo "$work/displayfd"
exec {displayfd}<>"$work/displayfd"
Xvfb -displayfd "$displayfd" -screen 0 1100x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 20 -u "$displayfd" display || fail "Xvfb did not start"
export DISPLAY=:$display
eval "$(dbus-launch --sh-syntax)"
"$launcher" --launch-immediately >"$work/atspi.log" 2>&1 &
pids+=($!)
# Openbox runs its start-up command once it manages the screen: until then it cannot activate
# a window.
start_openbox() {
    openbox --startup "echo openbox-ready" >>"$work/openbox.log" 2>&1 &
    openbox_pid=$!
    pids+=("$openbox_pid")
}
# Ready, or gone without being ready.
wm_settled() { grep -q openbox-ready "$work/openbox.log" || ! kill -0 "$openbox_pid" 2>/dev/null; }
touch "$work/openbox.log"
start_openbox
follow_until "$work/openbox.log" 30 wm_settled
if ! grep -q openbox-ready "$work/openbox.log" && ! kill -0 "$openbox_pid" 2>/dev/null; then
    # It left at start (its messages say why): once more.
    start_openbox
    follow_until "$work/openbox.log" 30 wm_settled
fi
grep -q openbox-ready "$work/openbox.log" ||
    fail "openbox did not start: $(tail -n 5 "$work/openbox.log" | tr '\n' ' ')"

# Orca writes its debug output block-buffered to a file but line by line to a terminal: run it
# on one (script's pseudo-terminal) so that each spoken line can be waited for as it comes.
speech=$work/orca.log
touch "$speech"
# Orca starts only where no other Orca of the same user runs (a test before this one may still
# be ending).
other=$(pgrep -u "$(id -u)" -x orca | head -n 1 || true)
[ -z "$other" ] || timeout 10 tail --pid="$other" -f /dev/null || true
! pgrep -u "$(id -u)" -x orca >/dev/null || skip "another Orca of this user is running"
script -qfc "exec orca -u '$work/orca' --debug-file /dev/tty" "$speech" >/dev/null 2>&1 &
script_pid=$!

# Succeeds once Orca has said something matching the pattern since the mark. The bounds are
# generous: on a loaded machine Orca may fall seconds behind the keys it is sent.
mark=0 heard_mark=0
set_mark() { mark=$(wc -l <"$speech") heard_mark=$(wc -l <"$heard"); }
heard_since() { tail -n +$((heard_mark + 1)) "$heard" | grep -aqE "$1"; }
logged_since() { tail -n +$((mark + 1)) "$speech" | grep -aqE "$1"; }
said_since() { tail -n +$((mark + 1)) "$speech" | grep -a "SPEECH OUTPUT" | grep -aqE "$1"; }
passed=0
expect() { # description, pattern, seconds
    if follow_until "$speech" "$3" said_since "$2"; then
        echo "PASS: $1"
        passed=$((passed + 1))
    else
        echo "FAIL: $1: Orca never said /$2/ within $3 s; it said:"
        tail -n +$((mark + 1)) "$speech" | grep -a "SPEECH OUTPUT" | sed 's/^/    /'
        exit 1
    fi
}
key() { set_mark; xdotool key --delay 60 "$@"; }
type_text() { xdotool type --delay 20 "$1"; }

follow_until "$speech" 30 said_since "Screen reader on" || fail "Orca did not start"
! grep -aq "SPEECH: Not available" "$speech" || fail "Orca has no speech: speech-dispatcher did not start"

start_server "$work/server.log" "$server" --port 0 --db :memory: ||
    { echo "FAIL: the server did not start"; cat "$work/server.log"; exit 1; }
pids+=("$server_pid")
# A port where nothing listens: one the system just handed out and took back.
dead=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

set_mark
QT_QPA_PLATFORM=xcb "$client" >"$work/client.log" 2>&1 &
pids+=($!)
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Dravelin$' | head -n 1) ||
    fail "the client's window was never mapped"
# Activated through the window manager, as a click on it or a desktop's launcher would.
timeout 10 xdotool windowactivate --sync "$window" || fail "the client's window was never activated"
expect "the window is announced when it opens" "Dravelin" 30

# Around the top panel by keys: each control by its name and role.
key Tab
expect "Tab from the command line says Send, a push button" "Send.*push button|push button.*Send" 30
key Tab
expect "Tab to Port says Port" "Port" 30
type_text "$dead"
key shift+Tab shift+Tab
expect "Shift+Tab back says Command" "Command" 30

key ctrl+a
type_text "NEW level 1"
key Return
expect "a refused connection is spoken" "notification Can't connect, error #" 30

key Tab Tab
type_text "$port"
key shift+Tab shift+Tab ctrl+a
type_text "NEW level 1"
key Return
expect "the new game is spoken" "notification .*level 1" 30

# From the moment Enter is sent (or the opponent's move) to the moment the voice begins to say
# the reply, both on the wall clock: Orca stamps each line of its output with the time of day,
# and the voice the start of each thing it says.
ms_of_day() { awk -F'[:.]' '{ print (($1 * 60 + $2) * 60 + $3) * 1000 + int(substr($4, 1, 3)) }'; }
now_ms() { date +%H:%M:%S.%N | ms_of_day; }
# Fails unless Orca said the pattern and the voice began to say it within a second of the time
# given (ms of the day); a sanitized build is given DRAVELIN_SPEECH_BOUND_MS instead.
bound_ms=${DRAVELIN_SPEECH_BOUND_MS:-1000}
heard_within_1s() { # description, pattern, since
    expect "$1" "$2" 30
    local line spoken elapsed pattern=${2#notification }
    follow_until "$heard" 60 heard_since "$pattern" ||
        fail "$1: Orca said it, but the voice never began to say it"
    line=$(tail -n +$((heard_mark + 1)) "$heard" | grep -aE -m 1 "$pattern")
    spoken=$(echo "${line%% *}" | ms_of_day)
    echo "    heard: ${line#* }"
    elapsed=$((spoken - $3))
    ((elapsed <= bound_ms)) || {
        echo "    the voice said before it:"
        tail -n +$((heard_mark + 1)) "$heard" | sed -n "/$pattern/q;s/^/    /;p"
        fail "$1: heard ${elapsed} ms after it came, more than ${bound_ms} ms"
    }
    echo "PASS: $1: heard ${elapsed} ms after it came"
    passed=$((passed + 1))
}
# Types a move and sends it. A player types at a person's pace, which Orca keeps up with;
# xdotool types faster: Enter waits for Orca to catch up (its echo of the last key), so that
# what is timed is the reply.
# Enter waits for Orca to catch up: its echo of the last key, and its handling of the caret's
# move to the end of the command line.
type_move() { # move
    key ctrl+a
    type_text "$1"
    follow_until "$speech" 30 said_since "'${1: -1} '" || fail "Orca never echoed the typed move"
    follow_until "$speech" 30 logged_since "Dequeued object:text-caret-moved \[text \| Command\] \(${#1}," ||
        fail "Orca never followed the caret to the end of the typed move"
}
send_move() { # move, description
    type_move "$1"
    local entered
    entered=$(now_ms)
    key Return
    heard_within_1s "$2" "notification .*Black plays [0-9]+-[0-9]+" "$entered"
}
send_move 32-28 "the computer's reply is spoken"

# Orca's "where am I" (keypad Enter) names the control with the focus.
key KP_Enter
expect "the focus is still in the command line" "Command" 30
expect "the command line is read back whole" "'32-28 selected" 30

key ctrl+a
type_text "32-28"
key Return
expect "an illegal move's explanation is spoken" "notification .*Illegal move 32-28" 30

key Up
expect "a recalled command is spoken" "notification 32-28" 30

# The board, read by keys: Alt+B goes to its squares, arrows walk them, Escape comes back.
key alt+b
expect "Alt+B reads a square of the board" "[0-9]+: (empty|white man|black man|white king|black king)" 30
key End
expect "End reads square 50" "50: white man" 30
key Home
expect "Home reads square 1" "1: black man" 30
key 3 2
expect "a square is reached by typing its number, its row read" "row 7, column 4" 30
key q
expect "Q reads the square up and to the left" "27: " 30
key Escape
expect "Escape returns to the command line" "Command" 30

new_game() {
    key ctrl+a
    type_text "NEW level 1"
    key Return
    expect "a new game is spoken" "notification .*New game at level 1" 30
}

# A long answer is cut short; the move after it is heard at once, not after its speaking time.
new_game
key ctrl+a
type_text "HELP"
key Return
expect "HELP is read, cut short" "notification .*more lines not read" 30
send_move 32-28 "a move after HELP is heard within 1 s"

# Three observers talk as fast as the server lets them: the move still comes first. A player
# hears observers only on asking.
new_game
key ctrl+a
type_text "CHAT OBSERVERS ON"
key Return
expect "observers' talk is let in" "notification .*observers' talk too" 30
"$here/orca_peers.py" chat "$port" 15 >"$work/chat.log" 2>&1 &
pids+=($!)
set_mark
follow_until "$work/chat.log" 20 grep -q chatting "$work/chat.log" || fail "the observers never talked"
expect "the observers' talk is heard" "notification .*says: " 30
follow_until "$speech" 30 said_since "chat lines? not read" ||
    fail "talk faster than speech was never summarised"
echo "PASS: talk faster than speech is summarised"
# Timed from the reply's arrival, which an observer notes.
seen_before=$(grep -c "^seen " "$work/chat.log" || true)
seen_since() { (($(grep -c "^seen " "$work/chat.log") > seen_before)); }
type_move 32-28
key Return
follow_until "$work/chat.log" 30 seen_since || fail "the observers never saw the computer's reply"
read -r _ arrived reply < <(grep "^seen " "$work/chat.log" | sed -n "$((seen_before + 1))p")
heard_within_1s "a move amid three observers' talk is heard within 1 s" \
    "notification .*Black plays $reply" "$(ms_of_day <<<"$arrived")"
ahead=$(tail -n +$((mark + 1)) "$speech" | grep -a "SPEECH OUTPUT" | sed -n '/Black plays/q;p' |
    grep -ac "says: " || true)
((ahead == 0)) || fail "the move was spoken behind $ahead announcements of talk"
echo "PASS: no talk was spoken between the Enter and the move"
passed=$((passed + 2))

# Against a person, rejoined at move 30 with the opponent to move: MOVES is long, and the
# opponent's move, coming while it is being spoken and with no key pressed, is heard at once,
# and again while HELP is being spoken.
mkfifo "$work/opponent.ctl"
exec {opponent_ctl}<>"$work/opponent.ctl"
"$here/orca_peers.py" opponent "$port" <&"$opponent_ctl" >"$work/opponent.log" 2>&1 &
pids+=($!)
follow_until "$work/opponent.log" 60 grep -q "^token " "$work/opponent.log" ||
    fail "the opponent's game never reached move 30: $(cat "$work/opponent.log")"
token=$(awk '/^token /{ print $2 }' "$work/opponent.log")
# A person types more slowly than xdotool: Enter waits for Orca's echo of the last key, or Orca,
# far behind, drops the answer's announcement with the rest of its backlog.
# Orca may still be echoing earlier keys: the typing starts once it has echoed the Ctrl of
# Ctrl+A, and Enter waits for as many echoes of the last key as the text has of it.
echoed() { # text
    local last=${1: -1}
    (($(tail -n +$((mark + 1)) "$speech" | grep -ac "SPEECH OUTPUT: '$last '") >= \
        $(grep -oF "$last" <<<"$1" | wc -l)))
}
command() { # text
    key ctrl+a
    follow_until "$speech" 30 said_since "'left control '" || fail "Orca never echoed Ctrl+A"
    set_mark
    type_text "$1"
    follow_until "$speech" 30 echoed "$1" || fail "Orca never echoed the typed $1"
    key Return
}
command "NAME alice $token"
expect "the game is taken up again" "notification .*Welcome back, alice" 30
moves_sent=0
sent_count() { (($(grep -c "^sent " "$work/opponent.log") > moves_sent)); }
opponent_moves() { # description, move, what the voice is saying meanwhile
    local sent
    follow_until "$heard" 30 heard_since "$3" || fail "the voice never began to say /$3/"
    set_mark
    echo move >&"$opponent_ctl"
    follow_until "$work/opponent.log" 30 sent_count || fail "the opponent never moved"
    moves_sent=$((moves_sent + 1))
    sent=$(grep "^sent " "$work/opponent.log" | sed -n "${moves_sent}p" | awk '{ print $2 }' | ms_of_day)
    heard_within_1s "$1" "notification .*bob plays $2" "$sent"
}
command MOVES
expect "MOVES at move 30 is read" "notification .*30\\. 37-32" 30
opponent_moves "the opponent's move while MOVES at move 30 is spoken is heard within 1 s" 26x37 "moves: 1\\."
command 32x41
expect "the capture is played" "notification .*Played 32x41" 30
command HELP
expect "HELP is read" "notification .*more lines not read" 30
opponent_moves "the opponent's move while HELP is spoken is heard within 1 s" 20-25 "Commands"
command RESIGN
expect "the game against a person is resigned" "notification .*alice resigns" 30

# A clock running low is told, and heard whatever else is being said.
command "NEW level 1 1 0"
expect "a game with clocks is spoken" "notification .*1 minute each" 30
expect "a low-time warning is spoken" "notification .*Low time: 30 seconds left" 60

# The server gone in the middle of the game: said at once, and nothing typed is needed.
set_mark
killed=$(now_ms)
kill -KILL "$server_pid"
heard_within_1s "a dropped connection is spoken within 1 s" "Connection lost" "$killed"

# A stream of 200 lines at 20 a second from a server of its own: Orca keeps up (no deluge, in
# which it drops notifications), and every line is spoken or counted as not read.
flood_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$here/orca_peers.py" flood "$flood_port" 200 20 >"$work/flood.log" 2>&1 &
pids+=($!)
follow_until "$work/flood.log" 20 grep -q listening "$work/flood.log" || fail "the flood server never listened"
# One key at a time, each waited for: Disconnect, now disabled, is out of the way.
key Tab
expect "Tab goes to Send" "Send" 30
key Tab
expect "Tab goes on to Port" "Port" 30
key ctrl+a
type_text "$flood_port"
key shift+Tab
expect "Shift+Tab goes back to Send" "Send" 30
key shift+Tab
expect "back in the command line" "Command" 30
key Return
# Lines spoken, and lines counted as not read, since the Enter.
accounted() {
    tail -n +$((mark + 1)) "$speech" | grep -a "SPEECH OUTPUT: 'notification" | python3 -c '
import re, sys
text = sys.stdin.read()
print(len(re.findall(r"flood line \d+|end of flood", text)) +
      sum(int(n) for n in re.findall(r"(\d+) more lines? not read", text)))'
}
all_accounted() { (($(accounted) >= 201)); }
follow_until "$speech" 90 all_accounted ||
    fail "only $(accounted) of the stream's 201 lines were spoken or counted as not read"
echo "PASS: all 201 lines of the stream were spoken or counted ($(accounted))"
deluged=$(tail -n +$((mark + 1)) "$speech" | grep -ac "due to deluge" || true)
((deluged == 0)) || fail "Orca ignored $deluged events in its deluge mode during the stream"
echo "PASS: Orca never fell into its deluge mode"
passed=$((passed + 2))

echo "$passed passed, 0 failed"
