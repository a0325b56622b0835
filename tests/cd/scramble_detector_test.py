#!/usr/bin/python3
"""The scramble detector over SH-4 programs of our own (plain, scrambled, and their first
kilobytes and middle parts), random, compressed and all-zero files. Prints the verdicts and the
rates of wrong and undecided ones; fails on any wrong verdict, and on no verdict for a file
where the difference is clear."""
import argparse
import os
import random
import shutil
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scramble_reference as reference  # noqa: E402
import sh4_programs  # noqa: E402
from tool_runner import Tool  # noqa: E402

SCRAMBLED, PLAIN, UNKNOWN = "scrambled", "not scrambled", "cannot tell"
# From this size on a program of ours has slices enough for a verdict (4 kB carries about seven
# standard deviations of lead; 2 kB about four, below what the detector asks for).
CLEAR_FROM = 4096


def program_cases(programs):
    """(name, bytes, truth, clear): truth is PLAIN or SCRAMBLED."""
    cases = []
    for name, path in programs.items():
        with open(path, "rb") as f:
            whole = f.read()
        parts = [(name, whole)]
        parts += [(f"{name}[:{cut}]", whole[:cut]) for cut in (1024, 2048, 4096, 8192, 65536) if len(whole) > 2 * cut]
        if len(whole) > 300_000:
            parts.append((f"{name}[100000:150000]", whole[100_000:150_000]))  # no entry code at the start
        for label, data in parts:
            clear = len(data) >= CLEAR_FROM
            cases.append((label + " plain", data, PLAIN, clear))
            cases.append((label + " scrambled", reference.scramble(data), SCRAMBLED, clear))
    return cases


def unstructured_cases(programs):
    """Files with nothing to tell: the answer must be 'cannot tell'."""
    rng = random.Random(11)
    cases = []
    for size in (100, 1000, 4096, 65536, 1 << 20, 3 << 20):
        cases.append((f"random {size}", rng.randbytes(size), UNKNOWN, True))
        cases.append((f"zeros {size}", bytes(size), UNKNOWN, True))
    for name, path in (programs or {}).items():
        with open(path, "rb") as f:
            data = zlib.compress(f.read(), 9)
        if len(data) >= CLEAR_FROM:
            cases.append((f"{name} compressed", data, UNKNOWN, True))
    return cases


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True, help="scramble_probe of this build")
    parser.add_argument("--emulator", default="")
    parser.add_argument("--programs", required=True, help="folder for the compiled SH-4 programs")
    args = parser.parse_args()
    probe = Tool(args.probe, args.emulator)
    programs = sh4_programs.build_or_skip(args.programs, "only unstructured files are checked")
    cases = (program_cases(programs) if programs else []) + unstructured_cases(programs)

    root = tempfile.mkdtemp(prefix="scramble-detector-")
    try:
        paths = []
        for i, (_, data, _, _) in enumerate(cases):
            paths.append(os.path.join(root, f"case{i}.bin"))
            with open(paths[-1], "wb") as f:
                f.write(data)
        result = probe.run(*paths)
        if result.returncode != 0:
            print(result.err)
            return 1
        verdicts = [line.split("\t", 1)[0] for line in result.out.splitlines()]
    finally:
        shutil.rmtree(root, ignore_errors=True)
    if len(verdicts) != len(cases):
        print(f"the probe answered {len(verdicts)} times for {len(cases)} files")
        return 1

    wrong = []
    tally = {}
    print(f"{'file':44} {'bytes':>9}  {'truth':13}  verdict")
    for (name, data, truth, clear), verdict in zip(cases, verdicts):
        bad = verdict != truth and (verdict != UNKNOWN or clear)
        mark = "  WRONG" if bad else ""
        print(f"{name:44} {len(data):9}  {truth:13}  {verdict}{mark}")
        tally.setdefault(truth, {}).setdefault(verdict, 0)
        tally[truth][verdict] += 1
        if bad:
            wrong.append(name)
    for truth, counts in tally.items():
        total = sum(counts.values())
        shares = ", ".join(f"{verdict}: {count}/{total}" for verdict, count in sorted(counts.items()))
        print(f"truth {truth}: {shares}")
    plain = tally.get(PLAIN, {})
    scrambled = tally.get(SCRAMBLED, {})
    if plain:
        print(f"false positives (plain judged scrambled): {plain.get(SCRAMBLED, 0)}/{sum(plain.values())}")
    if scrambled:
        print(f"false negatives (scrambled judged plain): {scrambled.get(PLAIN, 0)}/{sum(scrambled.values())}")
    if wrong:
        print("wrong verdicts: " + ", ".join(wrong))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
