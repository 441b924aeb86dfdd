#!/usr/bin/python3
"""Runs inside a terminal: records what the terminal sends, one line of hex per burst.

Usage: record_keys.py OUT_FILE
Writes the terminal's TERM and COLORTERM, asks for its primary device attributes and its text
area size (CSI 18 t), then records every burst of input (bytes separated by 150 ms or more of
silence) until a burst of "q". A line "mark NAME" on the control FIFO (OUT_FILE.ctl) labels the
next burst; "keypad" switches the terminal's keypad to application mode first.
"""
import os
import select
import sys
import termios
import time
import tty

out_path = sys.argv[1]
ctl = os.open(out_path + ".ctl", os.O_RDONLY | os.O_NONBLOCK)
fd = sys.stdin.fileno()
saved = termios.tcgetattr(fd)
tty.setraw(fd)
lines = [f"TERM {os.environ.get('TERM', '-')}", f"COLORTERM {os.environ.get('COLORTERM', '-')}"]


def burst(timeout):
    data = b""
    ready, _, _ = select.select([fd], [], [], timeout)
    while ready:
        data += os.read(fd, 4096)
        ready, _, _ = select.select([fd], [], [], 0.15)
    return data


try:
    os.write(fd, b"\x1b[c")
    lines.append("answer primary-attributes " + burst(2).hex())
    os.write(fd, b"\x1b[18t")
    lines.append("answer text-size " + burst(1).hex())
    label = None
    pending = b""
    while True:
        ready, _, _ = select.select([fd, ctl], [], [], 30)
        if not ready:
            break
        if ctl in ready:
            pending += os.read(ctl, 256)
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                word = line.decode().split()
                if word and word[0] == "keypad":
                    os.write(fd, b"\x1b=")
                if word and word[0] == "mark":
                    label = word[1]
            continue
        data = burst(0)
        if data == b"q":
            break
        lines.append(f"key {label or '?'} {data.hex()}")
        label = None
finally:
    termios.tcsetattr(fd, termios.TCSAFLUSH, saved)
with open(out_path, "w") as out:
    out.write("\n".join(lines) + "\n")
