#!/usr/bin/env python3
"""kvc check as a whole process against wc -l, verifyText alone and plain
Python scripts built on the language's two regular expressions, on the same
files in one run; then memory with --tables; then realistic venues of
bench/venue.py (kvc check against wc -l, check --all --warnings and routes
against kvc check); and single long lines of 1 and 8 MB. The Python verifier must print what kvc prints, byte for byte.

usage: bench/check_bench.py BUILD_DIR [RUNS]
Prints the median wall time and the median peak resident memory of each."""
import hashlib
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time


def bench_lines():
    """The eight lines the large benchmark documents repeat, as benchlines.h
    holds them, so that these figures compare with the C++ benchmarks'."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "benchlines.h")
    with open(header, encoding="utf-8") as f:
        body = f.read().split("{", 1)[1].split("}", 1)[0]
    lines = re.findall(r'"((?:[^"\\]|\\.)*)"', body)
    if len(lines) != 8:
        sys.exit(f"benchlines.h: expected 8 lines, found {len(lines)}")
    return lines


LINES = bench_lines()


def run(command):
    """Wall seconds and peak resident kB of one process; its output is dropped."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               env=dict(os.environ, LC_ALL="C.UTF-8"))
    # Only the tail and the length of the output are kept: a child's peak
    # memory as the kernel counts it includes the parent's at the fork, so
    # this process must stay small.
    out = b""
    length = 0
    digest = hashlib.sha256()
    while True:
        chunk = process.stdout.read(1 << 16)
        if not chunk:
            break
        length += len(chunk)
        digest.update(chunk)
        out = chunk[-4096:]
    _, status, usage = os.wait4(process.pid, 0)
    # Processor time (user + system) beside the wall time: on a shared
    # machine it depends less on what the neighbours do.
    cpu = usage.ru_utime + usage.ru_stime
    return time.perf_counter() - start, usage.ru_maxrss, (out, length, cpu, digest.hexdigest())


def compare(name, commands, runs):
    walls = {key: [] for key in commands}
    cpus = {key: [] for key in commands}
    peaks = {key: [] for key in commands}
    last = {}
    for _ in range(runs):
        for key, command in commands.items():
            wall, peak, out = run(command)
            walls[key].append(wall)
            cpus[key].append(out[2])
            peaks[key].append(peak)
            last[key] = out
    print(name)
    for key in commands:
        print(f"  {key:28s} wall {statistics.median(walls[key]):7.3f} s "
              f"({min(walls[key]):.3f}-{max(walls[key]):.3f})   "
              f"processor {statistics.median(cpus[key]):7.3f} s "
              f"({min(cpus[key]):.3f}-{max(cpus[key]):.3f})   "
              f"peak {statistics.median(peaks[key]) / 1024:8.1f} MB")
    return ({k: statistics.median(v) for k, v in cpus.items()},
            {k: statistics.median(v) for k, v in peaks.items()}, last)


def main():
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    kvc = os.path.join(build, "src/cli/kvc")
    verify = os.path.join(build, "bench/bench_verify")
    here = os.path.dirname(os.path.abspath(__file__))
    regexes = os.path.join(here, "regex_check.py")
    verifier = os.path.join(here, "plain_verifier.py")
    with tempfile.TemporaryDirectory() as tmp:
        million = os.path.join(tmp, "million.kvc")
        with open(million, "w") as f:
            for i in range(1000000):
                f.write(LINES[i % 8] + "\n")
        size_mb = os.path.getsize(million) / (1 << 20)
        print(f"1,000,000 lines, {size_mb:.1f} MB, {runs} runs each, medians")
        walls, peaks, last = compare("kvc check", {
            "wc -l": ["wc", "-l", million],
            "kvc check": [kvc, "check", million],
            "kvc check --tables": [kvc, "check", "--tables", million],
            "python3 plain_verifier.py": ["python3", verifier, million],
            "plain_verifier.py --tables": ["python3", verifier, "--tables", million],
            "python3 regex_check.py": ["python3", regexes, million],
        }, runs)
        for kvc_key, python_key in (("kvc check", "python3 plain_verifier.py"),
                                    ("kvc check --tables", "plain_verifier.py --tables")):
            if last[kvc_key][3] != last[python_key][3]:
                sys.exit(f"{python_key} printed other output than {kvc_key}")
        print("  the Python verifier printed what kvc check printed, with and without --tables")
        alone_runs = []
        for _ in range(runs):
            alone = run([verify, million])[2][0].split()
            alone_runs.append(float(alone[alone.index(b"processor") - 2]))
        alone_s = statistics.median(alone_runs)
        print(f"  verifyText alone, processor time (bench_verify, median): {alone_s:.3f} s")
        print(f"  kvc check: {size_mb / walls['kvc check']:.0f} MB/s of processor time, "
              f"{walls['kvc check'] / walls['wc -l']:.1f}x wc -l")
        print("  ratios of processor time:")
        print(f"  kvc check / verifyText alone:   {walls['kvc check'] / alone_s:.2f}")
        print(f"  Python verifier / kvc check:    "
              f"{walls['python3 plain_verifier.py'] / walls['kvc check']:.1f}")
        print(f"  the same, both with --tables:   "
              f"{walls['plain_verifier.py --tables'] / walls['kvc check --tables']:.1f}")
        print(f"  regular expressions alone / kvc check (no names, ranges or tables): "
              f"{walls['python3 regex_check.py'] / walls['kvc check']:.1f}")
        print(f"  kvc check peak / file size:     {peaks['kvc check'] / 1024 / size_mb:.2f}")
        extra = (peaks['kvc check --tables'] - peaks['kvc check']) / 1024
        printed = last['kvc check --tables'][1]
        # A send record is eight ints, a receive record five.
        sends = sum(1000000 // 8 + (i < 1000000 % 8) for i, line in enumerate(LINES)
                    if "->" in line and not line.startswith("#"))
        receives = sum(1000000 // 8 + (i < 1000000 % 8) for i, line in enumerate(LINES)
                       if "<-" in line and not line.startswith("#"))
        records = (sends * 8 * 4 + receives * 5 * 4) / (1 << 20)
        print(f"  --tables adds {extra:.1f} MB; the records themselves: {records:.1f} MB; "
              f"the tables as printed: {printed / (1 << 20):.1f} MB")
        os.remove(million)

        # A realistic venue of as many lines (bench/venue.py): kvc check against
        # wc -l, and the route-aware commands against kvc check, all in turns.
        for faults in ("0", "0.05"):
            venue = os.path.join(tmp, "venue.kvc")
            with open(venue, "w") as f:
                subprocess.run(["python3", os.path.join(here, "venue.py"), "1000000", "--devices",
                                "60", "--faults", faults], stdout=f, check=True)
            size_mb = os.path.getsize(venue) / (1 << 20)
            walls, peaks, _ = compare(
                f"realistic venue, 60 devices, faults {faults}, 1,000,000 lines, {size_mb:.1f} MB", {
                    "wc -l": ["wc", "-l", venue],
                    "kvc check": [kvc, "check", venue],
                    "kvc check --all --warnings": [kvc, "check", "--all", "--warnings", venue],
                    "kvc routes": [kvc, "routes", venue],
                }, runs)
            print(f"  kvc check: {size_mb / walls['kvc check']:.0f} MB/s of processor time, "
                  f"{walls['kvc check'] / walls['wc -l']:.1f}x wc -l")
            for key in ("kvc check --all --warnings", "kvc routes"):
                print(f"  {key} / kvc check: {walls[key] / walls['kvc check']:.1f}x processor time, "
                      f"{peaks[key] / peaks['kvc check']:.1f}x peak memory")
            os.remove(venue)

        shapes = {
            "valid send line with a long comment": lambda n: "3->t1:5 #" + "x" * n,
            "receive line of brackets and blanks": lambda n: "4<-t1:3@Play" + "[" * (n // 2)
            + " " * (n // 2) + "#c",
        }
        for shape, make in shapes.items():
            times = {}
            for mb in (1, 8):
                path = os.path.join(tmp, f"line{mb}.kvc")
                with open(path, "w") as f:
                    f.write(make(mb * 1000000))
                times[mb] = compare(f"one {shape}, {mb} MB", {"kvc check": [kvc, "check", path]},
                                    runs)[0]["kvc check"]
            print(f"  8 MB / 1 MB (processor time): {times[8] / times[1]:.2f}")


if __name__ == "__main__":
    main()
