#!/usr/bin/env python3
"""A verifier as a user might write it in plain Python: each line through the
language's two regular expressions, then its names, IDs and mapping values
looked up and range-tested, and the records gathered into the tables. It
prints what kvc check prints (with --tables, the tables as well), so that
the two can be timed on the same work and their outputs compared. A yardstick
for kvc check, not a second implementation to ship.

usage: plain_verifier.py [--tables] FILE"""
import re
import sys

SENSORS = ["t1", "t2", "t3", "t4", "t5", "t6", "t7", "ax",
           "ay", "az", "gx", "gy", "gz", "rx", "ry", "rz"]
ENGLISH = ["Play", "Pause", "Stop", "Resume", "EQ", "Vol", "PlayStop", "PlayPause",
           "PlayTouch", "PlaySweep", "Wave1", "Freq1", "Gain1", "Wave2", "Freq2",
           "Gain2", "Wave3", "Freq3", "Gain3", "GainNoise"]
SPANISH = ["Reproducir", "Pausar", "Detener", "Reanudar", "EQ", "Vol", "ReproDetener",
           "ReproReanudar", "ReproTactil", "ReproBarrido", "Onda1", "Frec1", "Vol1",
           "Delay1", "Onda2", "Frec2", "Vol2", "Onda3", "Frec3", "Vol3", "VolRuido"]

SEND = re.compile(r"^(\d{1,3})->(.*):(.*)$")
RECEIVE = re.compile(r"^(\d{1,3})<-(.*):(\d{1,3})@(.*?)(\[(\d+,)?(\d+)\])?(\s*#.*)*$")
WORD_ONLY = re.compile(r"\w+")
COMMENT = re.compile(r"\s*#")
DIGITS = re.compile(r"\d+")


class LineError(Exception):
    pass


def fail(text, number, line):
    raise LineError(f'{text}{number} "{line}"')


def is_device(value):
    return 2 <= value <= 254


def send_line(number, line, send):
    match = SEND.match(line)
    if not match:
        fail("Error: Send ID must be a number. In line ", number, line)
    device = int(match.group(1))
    sensors, targets = match.group(2), match.group(3)
    if not sensors:
        fail("Error: sensor list cannot be empty in line ", number, line)
    mask = 0
    for name in sensors.split(","):
        if name not in SENSORS:
            fail("Error: sensor must be valid. In line ", number, line)
        mask |= 1 << SENSORS.index(name)
    if not targets:
        fail("Error: Receive ID must be a number. In line ", number, line)
    items = targets.split("#", 1)[0].strip().split(",")
    if len(items) > 3:
        raise LineError(f"Error: maximum 3 ID ranges for {device}-> .")
    record = [mask >> 8, mask & 0xFF, 0, 0, 0, 0, 0, 0]
    for index, item in enumerate(items):
        if "-" not in item:
            if not DIGITS.fullmatch(item):
                fail("Error: Receive ID must be a number. In line ", number, line)
            low = high = int(item)
            if not is_device(low):
                fail("Error: IP must be between 2-254. In line ", number, line)
        else:
            pieces = item.split("-")
            if not DIGITS.fullmatch(pieces[0]) or not DIGITS.fullmatch(pieces[1]):
                fail("Error: syntax error in line ", number, line)
            low, high = int(pieces[0]), int(pieces[1])
            if not is_device(low) or not is_device(high):
                fail("Error: IP must be between 2-254. In line ", number, line)
        record[2 + 2 * index] = low
        record[3 + 2 * index] = high
    send.setdefault(device, []).append(record)


def receive_line(number, line, receive):
    match = RECEIVE.match(line)
    if not match:
        fail("Error: Receive ID must be a number. In line ", number, line)
    device = int(match.group(1))
    if not is_device(device):
        fail("Error: Receive ID must be between 2-254. In line ", number, line)
    sensor, action = match.group(2), match.group(4)
    if not sensor:
        fail("Error: sensor must be valid. In line  ", number, line)
    if sensor not in SENSORS:
        fail("Error: sensor must be valid. In line ", number, line)
    if not action:
        fail("Error: action cannot be empty in line ", number, line)
    if action in ENGLISH:
        action_number = ENGLISH.index(action)
    elif action in SPANISH:
        action_number = SPANISH.index(action)
    else:
        fail("Error: action must be valid. In line ", number, line)
    map1 = map2 = 255
    if match.group(5):
        if match.group(6):
            map1 = int(match.group(6)[:-1])
            if map1 > 127:
                fail("Error: map value must be between 0-127. In line ", number, line)
        map2 = int(match.group(7))
        if map2 > 127:
            fail("Error: map value must be between 0-127. In line ", number, line)
    record = [SENSORS.index(sensor), int(match.group(3)), action_number, map1, map2]
    receive.setdefault(device, []).append(record)


def verify(text):
    """The console lines, and the tables when the text holds."""
    # str.splitlines breaks at the same line boundaries as the language.
    lines = text.splitlines()
    if not lines:
        return ["Parsing...", "Error: empty file."], None
    send, receive = {}, {}
    try:
        for number, line in enumerate(lines, 1):
            if WORD_ONLY.fullmatch(line):
                fail("Error: syntax error in line ", number, line)
            if COMMENT.match(line):
                continue
            if "->" in line:
                send_line(number, line, send)
            if "<-" in line:
                receive_line(number, line, receive)
    except LineError as error:
        return ["Parsing...", str(error)], None
    send = dict(sorted(send.items()))
    receive = dict(sorted(receive.items()))
    return ["Parsing...", "Verified... OK."], (send, receive, sorted(set(send) | set(receive)))


def main():
    tables = "--tables" in sys.argv[1:]
    path = [arg for arg in sys.argv[1:] if arg != "--tables"][0]
    with open(path, encoding="utf-8", newline="") as f:
        console, result = verify(f.read())
    for line in console:
        print(line)
    if result is None:
        return 1
    if tables:
        send, receive, devices = result
        print(f"send: {send}")
        print(f"receive: {receive}")
        print(f"devices: {devices}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
