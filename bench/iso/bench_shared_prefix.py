#!/usr/bin/python3
"""Benchmark of name numbering: a folder of many files whose names map to the same ISO 9660
name against a folder of as many files with names that stay distinct.

Builds two flat folders of COUNT empty files in a work folder:
  shared:   "a_rather_long_common_name_prefix_<n>.dat" (the first 27 and more characters alike,
            so with -l, and without it, every name is numbered),
  distinct: "<n>_a_rather_long_common_name_prefix.dat" (as long, but every mapped name different),
then times RUNS runs each of
  mkisofs -C 0,11702 -V BENCH -joliet -rock -l -o OUT FOLDER
and prints the medians and the ratio shared/distinct.
Goal: the ratio stays under 2 at 50,000 files (numbering in O(n log n), not O(n^2)).

usage: bench_shared_prefix.py --tool build/linux/tools/mkisofs/mkisofs [--count 50000] [--runs 3] [--work /tmp]"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

PREFIX = "a_rather_long_common_name_prefix_"


def make_folder(root, count, name):
    os.makedirs(root)
    for n in range(count):
        open(os.path.join(root, name(n)), "wb").close()


def time_build(tool, source, out):
    start = time.perf_counter()
    result = subprocess.run([tool, "-C", "0,11702", "-V", "BENCH", "-joliet", "-rock", "-l", "-o", out, source],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        raise SystemExit(f"mkisofs failed: {result.stderr.decode('utf-8', 'replace')}")
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--count", type=int, default=50000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--work", default=None)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="tarnwick-bench-names-", dir=args.work)
    try:
        trees = {
            "distinct": (os.path.join(work, "distinct"), lambda n: f"{n}_{PREFIX[:-1]}.dat"),
            "shared": (os.path.join(work, "shared"), lambda n: f"{PREFIX}{n}.dat"),
        }
        for root, name in trees.values():
            make_folder(root, args.count, name)
        out = os.path.join(work, "out.iso")
        medians = {}
        for label, (root, _) in trees.items():
            time_build(args.tool, root, out)  # warm-up: the page cache holds the folder
            times = [time_build(args.tool, root, out) for _ in range(args.runs)]
            medians[label] = statistics.median(times)
            print(f"{label:9s} {args.count} files: median {medians[label]:.2f} s "
                  f"(runs: {', '.join(f'{t:.2f}' for t in times)})", flush=True)
        ratio = medians["shared"] / medians["distinct"]
        print(f"shared/distinct: {ratio:.2f} (goal: under 2)")
        return 0 if ratio < 2 else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    raise SystemExit(main())
