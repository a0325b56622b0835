#!/usr/bin/python3
"""cmake --install of a native build: the tools in bin/, runnable, and their manual pages in
share/man/man1, and nothing of the Windows program. Our mkisofs goes in as tarnwick-mkisofs (and
its page as tarnwick-mkisofs.1), so that it never stands in for the system's mkisofs."""
import argparse
import os
import subprocess
import sys
import tempfile


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    problems = []
    with tempfile.TemporaryDirectory(prefix="tarnwick-install-") as prefix:
        result = subprocess.run(["cmake", "--install", args.build, "--prefix", prefix], capture_output=True, text=True)
        if result.returncode != 0:
            print(f"FAIL cmake --install: {result.stdout}{result.stderr}")
            return 1
        installed = sorted(os.path.relpath(os.path.join(folder, name), prefix)
                           for folder, _, names in os.walk(prefix) for name in names)
        tools = sorted(n[len("bin/"):] for n in installed if n.startswith("bin/"))
        pages = sorted(n[len("share/man/man1/"):] for n in installed if n.startswith("share/man/man1/"))
        for tool in ("tarnwick-mkisofs", "bexil", "vorlix", "scramble", "ipbin", "mkdisc"):
            if tool not in tools:
                problems.append(f"bin/{tool} not installed")
        if "mkisofs" in tools or "mkisofs.1" in pages:
            problems.append("installed as mkisofs, where it would stand in for the system's")
        if [t + ".1" for t in tools] != pages:
            problems.append(f"tools {tools} and pages {pages} do not match")
        others = [n for n in installed if not n.startswith(("bin/", "share/man/man1/"))]
        if others:
            problems.append(f"installed beyond the tools and their pages: {others}")
        for tool in tools:
            run = subprocess.run([os.path.join(prefix, "bin", tool), "--version"], capture_output=True, text=True)
            name = tool.removeprefix("tarnwick-")  # the tool still names itself in what it prints
            if run.returncode != 0 or not run.stdout.startswith(name + " "):
                problems.append(f"installed {tool} --version: exit {run.returncode}, {run.stdout!r}")
        shown = subprocess.run(["man", "-l", os.path.join(prefix, "share", "man", "man1", "tarnwick-mkisofs.1")],
                               capture_output=True, text=True, env=dict(os.environ, MANPAGER="cat", PAGER="cat"))
        if shown.returncode != 0 or "-C" not in shown.stdout:
            problems.append(f"man -l tarnwick-mkisofs.1: exit {shown.returncode}: {shown.stderr}")
        page = os.path.join(prefix, "share", "man", "man1", "vorlix.1")
        shown = subprocess.run(["man", "-l", page], capture_output=True, text=True,
                               env=dict(os.environ, MANPAGER="cat", PAGER="cat"))
        if shown.returncode != 0 or "--capacity" not in shown.stdout.replace("\u2010", "-"):
            problems.append(f"man -l vorlix.1: exit {shown.returncode}: {shown.stderr}")
    for p in problems:
        print("FAIL " + p)
    print(f"{len(problems)} failed" if problems else f"all passed: {tools} and their pages")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
