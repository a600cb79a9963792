#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads the running client's board through AT-SPI, as a screen reader would, and checks the
squares' names and the position's description against what the caller expects.

Usage: atspi_board.py SQUARE=NAME... (for example 28="28: white man")
"""
import sys
import time

import pyatspi

DEADLINE = time.monotonic() + 30


def find(node, predicate, depth=0):
    if predicate(node):
        return node
    if depth > 12:
        return None
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is None:
            continue
        found = find(child, predicate, depth + 1)
        if found is not None:
            return found
    return None


def board():
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and app.name == "dravelin":
            found = find(app, lambda n: n.name == "Board" and n.getRole() == pyatspi.ROLE_LIST)
            if found is not None:
                return found
    return None


def main():
    expected = dict(argument.split("=", 1) for argument in sys.argv[1:])
    found = None
    while found is None:
        found = board()
        if found is None:
            if time.monotonic() > DEADLINE:
                print("FAIL: no application dravelin with a Board list on the AT-SPI bus")
                print("0 passed, 1 failed")
                return 1
            time.sleep(0.1)
    print("PASS: the board is a list on the AT-SPI bus")

    passed = 1
    failures = 0
    if found.childCount == 50:
        print("PASS: the board has 50 squares")
        passed += 1
    else:
        print(f"FAIL: the board has {found.childCount} children, not 50")
        failures += 1
    names = []
    while True:
        names = [found.getChildAtIndex(i).name for i in range(found.childCount)]
        if all(names[int(square) - 1] == name for square, name in expected.items()):
            break
        if time.monotonic() > DEADLINE:
            break
        time.sleep(0.1)
    for square, name in expected.items():
        actual = names[int(square) - 1] if int(square) <= len(names) else None
        if actual == name:
            print(f"PASS: square {square} reads \"{name}\"")
            passed += 1
        else:
            print(f"FAIL: square {square} reads \"{actual}\", not \"{name}\"")
            failures += 1
    in_order = all(n.startswith(f"{i + 1}: ") for i, n in enumerate(names))
    print(("PASS" if in_order else "FAIL") + ": the squares come in order 1 to 50")
    passed += 1 if in_order else 0
    failures += 0 if in_order else 1
    description = found.description
    ok = description.startswith("White men: ") and "Black kings: " in description
    print(("PASS" if ok else "FAIL") + f": the board describes the position: {description}")
    passed += 1 if ok else 0
    failures += 0 if ok else 1
    print(f"{passed} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
