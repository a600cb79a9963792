#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Other people around the screen-reader test's player, on 127.0.0.1 only:
#   chat PORT SECONDS   three observers of the newest game, each saying a line as often as the
#                       server lets them, for SECONDS; prints "chatting" once the first is said,
#                       and "seen HH:MM:SS.mmm MOVE" as each of the computer's moves reaches them.
#   flood PORT COUNT RATE  a server of its own on PORT that sends COUNT lines at RATE a second
#                       to the first client, then "end of flood"; prints "listening" first.
#   opponent PORT       a game between alice (registered, white) and bob, played to move 30
#                       with black to move; alice's connection then drops, and prints
#                       "token TOKEN" for the test's player to take her place. From then on
#                       bob plays one move for each "move" line read from stdin, once alice's
#                       move before it has come, and prints "sent HH:MM:SS.mmm" as he sends it.
import datetime
import re
import socket
import sys
import threading
import time

# A game the computer played against itself (level 5 both sides), as the server wrote it: 62
# half-moves, no game's end among them.
GAME = """31-27 18-22 27x18 12x23 33-29 7-12 29x18x7 1x12 35-30 19-24 30x19 13x24 37-31 9-13
31-27 17-21 36-31 14-19 38-33 10-14 33-28 13-18 41-36 8-13 43-38 2-7 31-26 12-17 46-41 17-22
28x17 11x22x31 26x37 19-23 49-43 14-19 32-27 21x32 37x28 23x32 38x27 7-12 41-37 6-11 43-38
11-17 38-33 5-10 34-29 10-14 36-31 17-21 37-32 4-9 42-37 21-26 32-28 24-30 37-32 26x37
32x41 20-25""".split()


def lines_of(sock):
    buffer = b""
    while True:
        data = sock.recv(4096)
        if not data:
            return
        buffer += data
        while b"\r\n" in buffer:
            line, buffer = buffer.split(b"\r\n", 1)
            yield line.decode("latin-1")


def watch(sock):
    try:
        for line in lines_of(sock):
            found = re.search(r"the computer \(level \d+\) plays (\S+?);", line)
            if found:
                print("seen", datetime.datetime.now().strftime("%H:%M:%S.%f")[:-3],
                      found.group(1), flush=True)
    except OSError:
        pass


def chat(port, seconds):
    observers = []
    for name in ("carol", "dave", "erin"):
        sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        sock.sendall(b"NAME " + name.encode() + b"\r\nGAMES\r\n")
        game = None
        for line in lines_of(sock):
            words = line.split()
            if len(words) > 1 and words[0] == "Game" and words[1].rstrip(":").isdigit():
                game = words[1].rstrip(":")
            if line.startswith("Games in progress") or line.startswith("No game"):
                pass
            if game is not None:
                break
        if game is None:
            sys.exit("no game to observe")
        sock.sendall(b"OBSERVE " + game.encode() + b"\r\n")
        observers.append((name, sock))
    # The first observer notes when each of the computer's moves reaches it, which is when it
    # reaches the player too.
    watcher = observers[0][1]
    watcher.settimeout(None)
    threading.Thread(target=watch, args=(watcher,), daemon=True).start()
    sock.setblocking(False)
    deadline = time.monotonic() + seconds
    said = 0
    while time.monotonic() < deadline:
        for name, sock in observers:
            sock.sendall(("SAY %s here, line %d: what a game this is, look at that centre.\r\n"
                          % (name, said)).encode())
            said += 1
            if said == 1:
                print("chatting", flush=True)
            # One SAY each half second is the server's limit: three of them come faster than
            # the game's five a second.
            time.sleep(0.5 / len(observers))
    for _, sock in observers:
        sock.close()


def flood(port, count, rate):
    listener = socket.create_server(("127.0.0.1", port))
    print("listening", flush=True)
    client, _ = listener.accept()
    client.settimeout(10)
    client.recv(4096)  # the command that connected
    start = time.monotonic()
    for line in range(1, count + 1):
        delay = start + line / rate - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        client.sendall(b"flood line %d of %d\r\n" % (line, count))
    client.sendall(b"end of flood\r\n")
    print("flooded", flush=True)
    try:
        while client.recv(4096):
            pass
    except OSError:
        pass


def opponent(port):
    def player(name):
        sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        sock.sendall(b"NAME " + name.encode() + b"\r\n")
        return sock, lines_of(sock)

    def until(lines, pattern):
        for line in lines:
            found = re.search(pattern, line)
            if found:
                return found
        sys.exit("the server closed before /%s/" % pattern)

    alice, alice_lines = player("alice")
    alice.sendall(b"REGISTER\r\n")
    token = until(alice_lines, r"Your token is (\S+?)[.,;]?(\s|$)").group(1)
    bob, bob_lines = player("bob")
    alice.sendall(b"SEEK white\r\n")
    until(alice_lines, r"[Ss]eek")
    bob.sendall(b"PLAY alice\r\n")
    # Both are told the game starts; a move sent before then is no move.
    until(bob_lines, r"^Game \d+ starts")
    until(alice_lines, r"^Game \d+ starts")
    # To move 30, black to move: each move is sent once the one before it has reached the
    # player who makes it.
    for ply, move in enumerate(GAME[:59]):
        mover, other_lines = (alice, bob_lines) if ply % 2 == 0 else (bob, alice_lines)
        mover.sendall(move.encode() + b"\r\n")
        until(other_lines, r"plays " + re.escape(move) + r"\b")
    alice.close()
    print("token", token, flush=True)
    for ply in range(59, len(GAME), 2):
        if not sys.stdin.readline():
            return
        if ply > 59:
            until(bob_lines, r"alice plays " + re.escape(GAME[ply - 1]) + r"\b")
        print("sent", datetime.datetime.now().strftime("%H:%M:%S.%f")[:-3], flush=True)
        bob.sendall(GAME[ply].encode() + b"\r\n")
    # Still there for the resignation.
    sys.stdin.readline()
    bob.close()


if __name__ == "__main__":
    if sys.argv[1] == "chat":
        chat(int(sys.argv[2]), float(sys.argv[3]))
    elif sys.argv[1] == "opponent":
        opponent(int(sys.argv[2]))
    else:
        flood(int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]))
