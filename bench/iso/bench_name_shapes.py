#!/usr/bin/python3
"""Benchmark of name shapes: how much longer mkisofs takes for COUNT entries whose names have to
be cut and numbered (or that are folders, or weighed by a sort file) than for as many plain names.

Each row builds one flat folder of COUNT empty entries and times RUNS runs (after a warm-up, taking
turns with the plain runs) of
  mkisofs -C 0,11702 -V BENCH OPTIONS -o OUT FOLDER
against the same command on a folder of COUNT plain names, which the cut being measured leaves
whole (one character shorter; f00000.bin ... for folders and sort files):
  8.3 cut       file00000.bin ...                (no options: 8.3 names; ten files map to each name)
  31 cut        23 x's, 5 digits, .bin           (-l: 31-character names; ten map alike)
  64 cut        60 x's and 5 digits              (-J: Joliet cuts at 64; ten map alike)
  64 cut -l     the same with -J -l
  one prefix    a_rather_long_common_name_prefix_<n>.dat (-J -l: all map alike in both views)
  folders       COUNT folders instead of files   (-J -R)
  sort paths    the plain folder with -sort: one line per file, its path (last file first)
  sort globs    the same with a glob per file ("ROOT/f00000.b*")
and prints the median processor time (user and system: on a busy machine the wall time mostly
measures the others' work; it is shown too) and the ratio to plain names.
Goal: every ratio under 2 at 50,000 names (the default count).

usage: bench_name_shapes.py --tool build/linux/tools/mkisofs/mkisofs [--count 50000] [--runs 5]
                            [--work /tmp] [--only LABEL ...]"""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import tempfile
import time

PREFIX = "a_rather_long_common_name_prefix_"


def plain_name(n):
    return f"f{n:05d}.bin"


# label: (options, name of the n-th entry, plain name of the n-th entry, entries are folders)
SHAPES = {
    "8.3 cut": ([], lambda n: f"file{n:05d}.bin", plain_name, False),
    "31 cut": (["-l"], lambda n: f"{'x' * 23}{n:05d}.bin", lambda n: f"{'x' * 22}{n:05d}.bin", False),
    "64 cut": (["-J"], lambda n: f"{'x' * 60}{n:05d}", lambda n: f"{'x' * 59}{n:05d}", False),
    "64 cut -l": (["-J", "-l"], lambda n: f"{'x' * 60}{n:05d}", lambda n: f"{'x' * 59}{n:05d}", False),
    "one prefix": (["-J", "-l"], lambda n: f"{PREFIX}{n}.dat", lambda n: f"{'x' * 22}{n:05d}.bin", False),
    "folders": (["-J", "-R"], lambda n: f"d{n:05d}", plain_name, True),
    "sort paths": (["-sort", "{paths}"], plain_name, plain_name, False),
    "sort globs": (["-sort", "{globs}"], plain_name, plain_name, False),
}


class Trees:
    """Flat folders of COUNT entries, made once for every name function that asks for one."""

    def __init__(self, work, count):
        self.work = work
        self.count = count
        self.made = {}

    def folder(self, name, folders):
        names = [name(n) for n in range(self.count)]
        key = (names[0], names[-1], folders)
        if key not in self.made:
            root = os.path.join(self.work, f"tree{len(self.made)}")
            os.makedirs(root)
            for entry in names:
                if folders:
                    os.mkdir(os.path.join(root, entry))
                else:
                    open(os.path.join(root, entry), "wb").close()
            self.made[key] = root
        return self.made[key]


def sort_files(work, root, count):
    """Sort files over the plain folder: one line per file, the last file first (so that a
    search through the lines in order goes far), as paths and as globs."""
    paths = os.path.join(work, "paths.sort")
    globs = os.path.join(work, "globs.sort")
    with open(paths, "w") as p, open(globs, "w") as g:
        for n in reversed(range(count)):
            p.write(f"{root}/{plain_name(n)} {n + 1}\n")
            g.write(f"{root}/{plain_name(n)[:-2]}* {n + 1}\n")
    return {"paths": paths, "globs": globs}


def time_build(tool, options, source, out):
    """Processor time (user and system) and wall time of one run, in seconds."""
    command = [tool, "-C", "0,11702", "-V", "BENCH", *options, "-o", out, source]
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if result.returncode != 0:
        raise SystemExit(f"mkisofs failed: {result.stderr.decode('utf-8', 'replace')}")
    return after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime, elapsed


def median_times(tool, out, runs, *builds):
    """Median (processor, wall) times of each build (options, source). The builds take turns, so
    that the load of a busy machine falls on each alike; each is run once first to warm the cache."""
    for options, source in builds:
        time_build(tool, options, source, out)
    measured = [[] for _ in builds]
    for _ in range(runs):
        for times, (options, source) in zip(measured, builds):
            times.append(time_build(tool, options, source, out))
    return [(statistics.median(t[0] for t in times), statistics.median(t[1] for t in times)) for times in measured]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--count", type=int, default=50000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--work", default=None)
    parser.add_argument("--only", nargs="+", choices=sorted(SHAPES), help="run these rows only")
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    work = tempfile.mkdtemp(prefix="tarnwick-bench-shapes-", dir=args.work)
    out = os.path.join(work, "out.iso")
    trees = Trees(work, args.count)
    worst = 0.0
    try:
        sorts = sort_files(work, trees.folder(plain_name, False), args.count)
        print(f"{args.count} names, median of {args.runs} runs after a warm-up; processor time (wall time)")
        print(f"{'shape':12s} {'options':14s} {'time':>16s} {'plain':>16s} {'ratio':>6s}")
        for label, (options, name, plain, folders) in SHAPES.items():
            if args.only and label not in args.only:
                continue
            options = [option.format(**sorts) for option in options]
            plain_options = [o for o in options if not o.endswith(".sort") and o != "-sort"]
            plain_root = trees.folder(plain, False)
            shape_times, plain_times = median_times(tool, out, args.runs, (options, trees.folder(name, folders)),
                                                    (plain_options, plain_root))
            ratio = shape_times[0] / plain_times[0]
            worst = max(worst, ratio)
            shown = " ".join("SORTFILE" if o.endswith(".sort") else o for o in options) or "(none)"
            print(f"{label:12s} {shown:14s} {shape_times[0]:6.2f}s ({shape_times[1]:6.2f}s) "
                  f"{plain_times[0]:6.2f}s ({plain_times[1]:6.2f}s) {ratio:6.2f}", flush=True)
        print(f"worst ratio {worst:.2f} (goal: under 2)")
        return 0 if worst < 2 else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    raise SystemExit(main())
