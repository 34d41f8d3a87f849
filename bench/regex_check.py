#!/usr/bin/env python3
"""Only the two regular expressions of the language, each line through the
one its arrow asks for, and nothing else: no names, IDs or mapping values
are tested and no tables are built, so it passes files that kvc check
rejects. The floor under any Python checker; plain_verifier.py does the
whole check."""
import re
import sys

SEND = re.compile(r"^(\d{1,3})->(.*):(.*)$")
RECEIVE = re.compile(r"^(\d{1,3})<-(.*):(\d{1,3})@(.*?)(\[(\d+,)?(\d+)\])?(\s*#.*)*$")


def main(path):
    with open(path, encoding="utf-8", newline="") as f:
        text = f.read()
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("#"):
            continue
        if "->" in line and not SEND.match(line):
            print(f"Error in line {number}")
            return 1
        if "<-" in line and not RECEIVE.match(line):
            print(f"Error in line {number}")
            return 1
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
