#!/usr/bin/python3
"""The manual pages: each formats without a single warning (groff -man -ww), and documents
every option that its tool's --help lists."""
import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cd"))
from checks import expect, exit_code  # noqa: E402

TOOLS = ("mkisofs", "bexil", "vorlix", "scramble", "ipbin", "mkdisc")


def help_options(tool):
    """The option names at the start of the --help lines ("  -q, --quiet  ...")."""
    text = subprocess.run([tool, "--help"], capture_output=True, text=True, check=True).stdout
    names = set()
    for line in text.splitlines():
        match = re.match(r"\s+((?:-[-\w]+(?:[ =][A-Z.,]+)?(?:, )?)+)\s", line)
        if match:
            names.update(re.findall(r"(?<![\w-])-[-\w]+", match.group(1)))
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pages", required=True, help="the folder of the .1 files")
    for tool in TOOLS:
        parser.add_argument("--" + tool, default="")
    args = parser.parse_args()

    pages = sorted(p for p in os.listdir(args.pages) if p.endswith(".1"))
    expect("a page for each tool", {tool + ".1" for tool in TOOLS} <= set(pages), pages)
    for page in pages:
        path = os.path.join(args.pages, page)
        result = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", path], capture_output=True, text=True)
        expect(f"{page}: formats without warnings", result.returncode == 0 and result.stderr == "",
               f"exit {result.returncode}: {result.stderr}")

    for tool in TOOLS:
        binary = getattr(args, tool)
        if not binary:
            continue
        # The formatted text, hyphens as typed, words unbroken.
        env = dict(os.environ, MANWIDTH="200", LC_ALL="C.UTF-8")
        text = subprocess.run(["groff", "-man", "-Tascii", "-rLL=200n", os.path.join(args.pages, tool + ".1")],
                              capture_output=True, text=True, check=True, env=env).stdout
        text = re.sub(r".\x08", "", text)  # overstrike bold and underline
        options = help_options(binary)
        missing = sorted(o for o in options if not re.search(rf"(?<![\w-]){re.escape(o)}(?![\w-])", text))
        expect(f"{tool}.1: documents every option of --help ({len(options)})", options and not missing,
               f"missing {missing}")

    return exit_code()


if __name__ == "__main__":
    sys.exit(main())
