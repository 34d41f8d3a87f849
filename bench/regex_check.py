#!/usr/bin/env python3
"""The plainest verifier a user might write: each line through the two
regular expressions of the language, nothing else. A yardstick for kvc check."""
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
