#!/usr/bin/python3
"""Benchmark of our ISO builder against genisoimage and the cost of reading the data at all.

Builds two trees once in a work folder: (a) about 600 MB in a few hundred files, (b) 20,000
small files in a deep tree. For each tree, after one warm-up run of every command (so the page
cache holds the tree for all three), it times RUNS runs each of
  ours:        mkisofs -C 0,11702 -V BENCH -joliet -rock -l -o OUT TREE
  genisoimage: the same options
  cat:         every file of the tree, in order, into one file (the floor: reading and writing the data)
and prints the medians, the ratios ours/genisoimage and ours/cat, and our peak memory.
Then (c) the line homebrew build files use, on tree (b), with an IP.BIN and a sort file:
  mkisofs -C 0,11702 -V GAME -G IP.BIN -r -J -l -sort WEIGHTS -o OUT TREE
for ours and genisoimage alike.
Goals: ours no slower than genisoimage on (a) and (b), within 1.3 x cat on (a), under 64 MB on (a),
at most 0.5 x genisoimage on (c).

usage: bench_mkisofs.py --tool build/linux/tools/mkisofs/mkisofs [--work /tmp] [--runs 5]"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import tempfile
import time

MB = 1024 * 1024


def make_large(root):
    rng = random.Random(600)
    for i in range(300):
        folder = os.path.join(root, f"group{i // 50:02d}")
        os.makedirs(folder, exist_ok=True)
        size = 2 * MB + rng.randrange(-64 * 1024, 64 * 1024)
        with open(os.path.join(folder, f"asset_{i:03d}.bin"), "wb") as f:
            f.write(os.urandom(size))


def make_small(root):
    rng = random.Random(20000)
    count = 0
    os.makedirs(root)
    folders = [root]
    # A deep tree: every folder holds a few subfolders, down to 12 levels on some branches.
    while count < 20000:
        parent = rng.choice(folders)
        depth = parent[len(root):].count(os.sep)
        if depth < 12 and rng.random() < 0.08:
            child = os.path.join(parent, f"dir{len(folders):05d}")
            os.makedirs(child)
            folders.append(child)
            continue
        with open(os.path.join(parent, f"file{count:05d}.txt"), "wb") as f:
            f.write(os.urandom(rng.randrange(1, 4000)))
        count += 1


def tree_files(root):
    files = []
    for folder, dirs, names in os.walk(root):
        dirs.sort()
        files.extend(os.path.join(folder, n) for n in sorted(names))
    return files


def run_measured(command, work):
    """Wall time in seconds and peak resident memory in MB of one run. GNU time reports the
    memory of the program itself (a forked Python would count its own pages before exec)."""
    report = os.path.join(work, "time.out")
    start = time.perf_counter()
    result = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, *command],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        raise SystemExit(f"failed: {' '.join(command[:3])} ...")
    with open(report) as f:
        peak_kb = int(f.read().split()[-1])
    return elapsed, peak_kb / 1024


def cat_command(list_file, out):
    # xargs hands the list to as few cat processes as the argument limit allows.
    return ["sh", "-c", 'xargs -0 cat -- < "$0" > "$1"', list_file, out]


def homebrew_options(tree, work):
    """The homebrew line's options: an IP.BIN of our sample maker, and a sort file that puts a
    few files first and one folder last."""
    ip_bin = os.path.join(work, "IP.BIN")
    maker = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "make-sample-ipbin")
    subprocess.run([maker, ip_bin], check=True, stdout=subprocess.DEVNULL)
    weights = os.path.join(work, "weights.txt")
    with open(weights, "w") as f:
        f.write(f"{tree}/file0000* 100\n{tree}/dir00001/* 50\n{tree}/*/dir0001* -10\n")
    return ["-C", "0,11702", "-V", "GAME", "-G", ip_bin, "-r", "-J", "-l", "-sort", weights]


def bench_tree(label, tree, tool, work, runs, options=None):
    out = os.path.join(work, "out.iso")
    files = tree_files(tree)
    total = sum(os.path.getsize(f) for f in files)
    list_file = os.path.join(work, "files.list")
    with open(list_file, "wb") as f:
        f.write(b"".join(os.fsencode(name) + b"\0" for name in files))
    options = [*(options or ["-C", "0,11702", "-V", "BENCH", "-joliet", "-rock", "-l"]), "-o", out, tree]
    commands = {
        "ours": [tool, *options],
        "genisoimage": ["genisoimage", "-quiet", *options],
        "cat": cat_command(list_file, os.path.join(work, "out.cat")),
    }
    times = {name: [] for name in commands}
    peaks = []
    for round_number in range(runs + 1):  # round 0 warms the cache for everybody
        for name, command in commands.items():
            # Every run starts with no dirty pages left by the one before, so that nobody
            # pays for another's write-back.
            os.sync()
            elapsed, peak = run_measured(command, work)
            if round_number > 0:
                times[name].append(elapsed)
                if name == "ours":
                    peaks.append(peak)
            for leftover in (out, os.path.join(work, "out.cat")):
                if os.path.exists(leftover):
                    os.remove(leftover)
    median = {name: statistics.median(values) for name, values in times.items()}
    print(f"({label}) {len(files)} files, {total / MB:.0f} MB, median of {runs} runs after a warm-up:")
    print(f"    ours {median['ours']:.3f} s   genisoimage {median['genisoimage']:.3f} s   cat {median['cat']:.3f} s")
    print(f"    ours / genisoimage = {median['ours'] / median['genisoimage']:.2f}   "
          f"ours / cat = {median['ours'] / median['cat']:.2f}   "
          f"our peak memory = {statistics.median(peaks):.1f} MB")
    return median, peaks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work", default=tempfile.gettempdir())
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    work = tempfile.mkdtemp(prefix="tarnwick-bench-iso-", dir=args.work)
    try:
        large = os.path.join(work, "large")
        small = os.path.join(work, "small")
        make_large(large)
        make_small(small)
        bench_tree("a", large, tool, work, args.runs)
        bench_tree("b", small, tool, work, args.runs)
        bench_tree("c", small, tool, work, args.runs, homebrew_options(small, work))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
