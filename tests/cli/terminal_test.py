#!/usr/bin/python3
"""Progress on a terminal: the native tools run with stderr on a pseudo-terminal (stdout in a
file). A progress line is shown there and nowhere else, is ended before any other line (the
summary, an error part-way through, an interrupt), and -q leaves it out."""
import argparse
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cd"))
from checks import expect, exit_code  # noqa: E402
from tool_runner import load_sample_ipbin  # noqa: E402

SECTOR = 2048


class TerminalRun:
    """Starts a tool with stderr on a fresh pseudo-terminal (output translation off, so the
    bytes read are the bytes written) and stdout in a file."""

    def __init__(self, argv, work, file_size_limit=None):
        master, slave = os.openpty()
        attributes = termios.tcgetattr(slave)
        attributes[1] &= ~termios.OPOST
        termios.tcsetattr(slave, termios.TCSANOW, attributes)
        self.master = master
        self.stdout_path = os.path.join(work, "stdout.txt")

        def limit_file_size():
            # A write past the limit then fails with EFBIG instead of ending the process.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            import resource
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))

        with open(self.stdout_path, "wb") as out:
            self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=slave,
                                            preexec_fn=limit_file_size if file_size_limit else None)
        os.close(slave)
        self.terminal = b""

    def read_until(self, pattern, timeout):
        """Reads the terminal until `pattern` (bytes regex) shows or the tool closes it."""
        deadline = time.monotonic() + timeout
        while not re.search(pattern, self.terminal) and time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.2)
            if not ready:
                continue
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # EIO: every writer has closed the terminal
                return
            if not chunk:
                return
            self.terminal += chunk

    def finish(self, timeout=300):
        self.read_until(rb"(?!)", timeout)
        code = self.process.wait(timeout=timeout)
        os.close(self.master)
        with open(self.stdout_path, "rb") as f:
            stdout = f.read()
        return code, self.terminal.decode("utf-8", "replace"), stdout


def progress_ended_before(text, tool):
    """Problems with the progress lines in `text`: each update starts with a carriage return,
    the last one shows 100% unless cut short, and any other line starts on a line of its own."""
    problems = []
    updates = re.findall(rf"\r{tool}: (\d+)% ", text)
    if not updates:
        problems.append("no progress line")
    if [int(u) for u in updates] != sorted(int(u) for u in updates):
        problems.append(f"percentages go back: {updates}")
    if re.search(rf"% [a-z ]+(?!\r|\n)(?={tool}: )", text):
        problems.append("a message follows a progress line on the same line")
    return problems


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser()
    for tool in ("mkisofs", "bexil", "vorlix"):
        parser.add_argument("--" + tool, required=True)
    args = parser.parse_args()
    sample = load_sample_ipbin()

    with tempfile.TemporaryDirectory(prefix="tarnwick-cli-terminal-") as work:
        src = os.path.join(work, "src")
        os.makedirs(src)
        write(os.path.join(src, "1ST_READ.BIN"), b"\x00\x10\x20\x30" * 256)
        # 24 MB of file data (sparse, so quick to read): past the size where mkisofs shows progress.
        with open(os.path.join(src, "BIG.DAT"), "wb") as f:
            f.truncate(24 << 20)
        iso = os.path.join(work, "a.iso")
        make = [args.mkisofs, "-C", "0,11702", "-V", "TERMINAL", "-joliet", "-rock", "-l", "-o", iso, src]

        # ---- mkisofs: progress, then the summary on a line of its own; nothing on stdout.
        code, text, stdout = TerminalRun(make, work).finish()
        problems = progress_ended_before(text, "mkisofs")
        expect("mkisofs: progress on a terminal", code == 0 and not problems and stdout == b""
               and re.search(r"\rmkisofs: 100% [^\r\n]*\nmkisofs: .*a\.iso: \d+ sectors .*\n\Z", text),
               f"exit {code}, {problems}, {text!r}, stdout {stdout!r}")

        ip_bin = os.path.join(work, "ip.bin")
        write(ip_bin, sample.make_ip_bin())
        subprocess.run([args.bexil, "-q", ip_bin, iso], check=True)
        # The ISO with a long sparse tail: 60000 sectors, far past where vorlix shows progress.
        long_iso = os.path.join(work, "long.iso")
        with open(iso, "rb") as f, open(long_iso, "wb") as out:
            out.write(f.read())
            out.truncate(60000 * SECTOR)
        cdi = os.path.join(work, "out.cdi")

        # ---- vorlix: progress up to 100%, then the summary on a line of its own.
        code, text, stdout = TerminalRun([args.vorlix, long_iso, cdi], work).finish()
        problems = progress_ended_before(text, "vorlix")
        expect("vorlix: progress on a terminal", code == 0 and not problems and stdout == b""
               and re.search(r"\rvorlix: 100% converting\nvorlix: wrote .*out\.cdi .*\n\Z", text),
               f"exit {code}, {problems}, {text!r}, stdout {stdout!r}")

        # ---- quiet on a terminal: nothing at all.
        quiet_make = make[:1] + ["-quiet"] + make[1:-2] + [os.path.join(work, "quiet.iso"), src]
        for tool, argv in (("mkisofs", quiet_make),
                           ("vorlix", [args.vorlix, "-q", long_iso, cdi]),
                           ("bexil", [args.bexil, "--quiet", ip_bin, long_iso])):
            code, text, stdout = TerminalRun(argv, work).finish()
            expect(f"{tool}: quiet on a terminal", code == 0 and text == "" and stdout == b"",
                   f"exit {code}, terminal {text!r}, stdout {stdout!r}")

        # ---- a write that fails part-way (the file-size limit: EFBIG): the error starts a line.
        code, text, stdout = TerminalRun([args.vorlix, "--threads", "1", long_iso, cdi], work,
                                         file_size_limit=40 << 20).finish()
        problems = progress_ended_before(text, "vorlix")
        expect("vorlix: an error ends the progress line", code == 1 and not problems
               and re.search(r"\rvorlix: \d+% converting\nvorlix: .*out\.cdi: File too large\n\Z", text),
               f"exit {code}, {problems}, {text!r}")
        leftovers = [n for n in os.listdir(work) if n.startswith(".~part-") or n.endswith(".partial")]
        expect("vorlix: no partial file after the error", not leftovers, leftovers)

        # ---- interrupted part-way: the progress line is ended before the process goes. The ISO
        # is long enough (400 MB, sparse) to be still converting when the signal comes.
        huge_iso = os.path.join(work, "huge.iso")
        with open(long_iso, "rb") as f, open(huge_iso, "wb") as out:
            out.write(f.read(16 << 20))
            out.truncate(200000 * SECTOR)
        for signal_number in (signal.SIGINT, signal.SIGTERM):
            run = TerminalRun([args.vorlix, "--threads", "1", huge_iso, cdi], work)
            run.read_until(rb"\rvorlix: [1-9]\d?% converting", 120)
            run.process.send_signal(signal_number)
            code, text, _ = run.finish()
            name = signal.Signals(signal_number).name
            expect(f"vorlix: {name} ends the progress line",
                   code == -signal_number and re.search(r"\rvorlix: \d+% converting\n\Z", text),
                   f"exit {code}, {text[-200:]!r}")
        leftovers = [n for n in os.listdir(work) if n.startswith(".~part-") or n.endswith(".partial")]
        expect("vorlix: no partial file after an interrupt", not leftovers, leftovers)

    return exit_code()


if __name__ == "__main__":
    sys.exit(main())
