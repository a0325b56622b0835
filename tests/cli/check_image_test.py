#!/usr/bin/python3
"""scripts/check-image picks a vorlix ($VORLIX, a build in the checkout, the one on PATH) and runs
`vorlix --check` with the arguments given; with none anywhere it builds the Linux tools with
scripts/build linux first, and when that fails it says so, naming that command. Run on a copy of
the script in a tree of stand-ins: a scripts/build and vorlix programs that note how they were run."""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cd"))
from checks import expect, exit_code  # noqa: E402

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-image"


def stand_in(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text("#!/bin/sh\n" + text)
    path.chmod(0o755)


def vorlix_stand_in(path, record):
    stand_in(path, f'echo "{path}" "$@" >>"{record}"\necho bootable\n')


def tree(work, name, build_works):
    """A checkout holding only scripts/check-image and a scripts/build that makes a vorlix or fails."""
    root = pathlib.Path(work) / name
    (root / "scripts").mkdir(parents=True)
    shutil.copy(SCRIPT, root / "scripts" / "check-image")
    record = root / "record"
    built = root / "build" / "linux" / "tools" / "vorlix" / "vorlix"
    if build_works:
        stand_in(root / "scripts" / "build",
                 f'echo "build $@" >>"{record}"\nmkdir -p "{built.parent}"\n'
                 f'printf \'#!/bin/sh\\necho "{built}" "$@" >>"{record}"\\necho bootable\\n\' >"{built}"\n'
                 f'chmod 755 "{built}"\necho "build: done"\n')
    else:
        stand_in(root / "scripts" / "build", f'echo "build $@" >>"{record}"\necho "build: linux: compiling failed" >&2\nexit 1\n')
    return root, record, built


def run(root, *args, path="/usr/bin:/bin", **env):
    environment = {"PATH": path, **env}
    return subprocess.run([str(root / "scripts" / "check-image"), *args], capture_output=True, text=True,
                          env=environment, timeout=60)


def main():
    with tempfile.TemporaryDirectory(prefix="tarnwick-check-image-") as work:
        # None anywhere: the Linux tools are built, then the new vorlix checks the image.
        root, record, built = tree(work, "none", build_works=True)
        result = run(root, "game.cdi", "-q")
        lines = record.read_text().splitlines() if record.exists() else []
        expect("builds the Linux tools when there is no vorlix",
               result.returncode == 0 and lines == ["build linux", f"{built} --check game.cdi -q"]
               and "scripts/build linux" in result.stderr and result.stdout == "bootable\n",
               f"exit {result.returncode}, ran {lines}, stderr {result.stderr!r}")
        # A second run uses it without building again.
        run(root, "again.cdi")
        lines = record.read_text().splitlines()
        expect("builds only once", lines[2:] == [f"{built} --check again.cdi"], f"ran {lines}")

        # The build fails: exit 2 and the command to run named.
        root, record, _ = tree(work, "failing", build_works=False)
        result = run(root, "game.cdi")
        expect("a failed build names scripts/build linux",
               result.returncode == 2 and "check-image: the Linux tools did not build" in result.stderr
               and "scripts/build linux" in result.stderr.splitlines()[-1], f"exit {result.returncode}, {result.stderr!r}")

        # $VORLIX first, then a vorlix on PATH, both without building.
        root, record, _ = tree(work, "chosen", build_works=False)
        mine = pathlib.Path(work) / "mine" / "vorlix"
        vorlix_stand_in(mine, record)
        result = run(root, "a.cdi", VORLIX=str(mine))
        expect("$VORLIX is used", result.returncode == 0 and record.read_text().splitlines() == [f"{mine} --check a.cdi"],
               f"exit {result.returncode}, {result.stderr!r}")
        record.unlink()
        result = run(root, "b.cdi", path=f"{mine.parent}:/usr/bin:/bin")
        expect("a vorlix on PATH is used", result.returncode == 0 and
               record.read_text().splitlines() == [f"{mine} --check b.cdi"], f"exit {result.returncode}, {result.stderr!r}")
        record.unlink()
        # A build in the checkout comes before PATH.
        laid_out = root / "dist" / "linux" / "Tools" / "vorlix"
        vorlix_stand_in(laid_out, record)
        result = run(root, "c.cdi", path=f"{mine.parent}:/usr/bin:/bin")
        expect("the checkout's tools come before PATH", result.returncode == 0 and
               record.read_text().splitlines() == [f"{laid_out} --check c.cdi"], f"exit {result.returncode}")
    return exit_code()


if __name__ == "__main__":
    sys.exit(main())
