# SPDX-License-Identifier: GPL-3.0-or-later
# Waiting helpers for the X11 drivers and tools/run.sh (sourced): a bounded wait for a condition
# on a log, woken by each line added to it, and a bounded wait until what a command prints (a
# screenshot's digest) has stayed the same over several looks.

# The driver's name for its messages.
: "${driver_name:=driver}"

fail() { echo "$driver_name: $*" >&2; exit 1; }

# Succeeds once the command does: checked now and again each time a line is added to the file
# (followed with tail -F, which the kernel wakes), for at most $2 seconds; fails after that.
follow_until() { # file, seconds, command...
    local file=$1 deadline=$((SECONDS + $2)) offset fd pid status=1
    shift 2
    offset=$(stat -c %s "$file" 2>/dev/null || echo 0) # whatever is added after the first check
    exec {fd}< <(exec tail -c +$((offset + 1)) -F "$file" 2>/dev/null)
    pid=$!
    while true; do
        if "$@"; then
            status=0
            break
        fi
        ((SECONDS < deadline)) || break
        read -r -t $((deadline - SECONDS)) -u "$fd" _ || break
    done
    kill "$pid" 2>/dev/null || true
    exec {fd}<&-
    return "$status"
}

# Looks (a screenshot's digest, say) until three in a row have been the same, for at most $1
# seconds; each look takes the time it takes, with no pause between them.
wait_settled() { # seconds, description, command...
    local deadline=$((SECONDS + $1)) what=$2
    shift 2
    until settled "$@"; do
        ((SECONDS < deadline)) || fail "timed out after waiting for $what"
    done
}

# Succeeds once the command's output has been the same three looks in a row.
settle_last="" settle_same=0
settled() { # command...
    local now
    now=$("$@")
    if [ "$now" = "$settle_last" ]; then
        settle_same=$((settle_same + 1))
    else
        settle_last=$now settle_same=0
    fi
    ((settle_same >= 3))
}

# Starts the game server with its output in the log, and reads that output as it comes until
# the server says where it listens (or its output ends, or 20 s pass without a line): sets
# server_pid and port; fails when no port came.
start_server() { # log, server program and its arguments...
    local log=$1 fifo line
    shift
    fifo=$(mktemp -u) && mkfifo "$fifo"
    "$@" > >(tee "$log" >"$fifo") 2>&1 &
    server_pid=$!
    exec {server_output}<"$fifo"
    rm -f "$fifo"
    port=""
    while IFS= read -r -t 20 -u "$server_output" line; do
        if [[ $line =~ ^dravelin-server:\ listening\ on\ 127\.0\.0\.1:([0-9]+)$ ]]; then
            port=${BASH_REMATCH[1]}
            break
        fi
    done
    cat <&"$server_output" >/dev/null & # the rest goes to the log alone
    [ -n "$port" ]
}
