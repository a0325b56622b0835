#!/usr/bin/env python3
"""The program's window in the build we ship: started from a folder laid out as shipped, its client
area has the size of the original, Make writes start.bat with the typed values for a table of jobs and
the shell runs it (stand-in tools record the arguments they receive), and Exit ends the program with
code 0. Drives the window through tarnwick_e2e_driver.exe, which is single-threaded, like everything
that runs under the i386 emulator.
"""

import argparse
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from program_window import CLIENT_SIZE, Driver, DriverError, Failure, ProgramWindow, windows_path  # noqa: E402
from program_window import poll as poll_every  # noqa: E402

TOOLS = ("mkisofs.exe", "bexil.exe", "vorlix.exe")


def poll(condition, seconds, what):
    """Polls more slowly than on wine64: every look costs more under emulation."""
    return poll_every(condition, seconds, what, interval=0.3)


# Each job: the five fields as typed, then what start.bat must say about them and what each tool
# must receive. {tools} and {temp} are the program's Tools and temp folders (Windows form, with "\").
JOBS = [
    {
        "name": "plain paths",
        "fields": {"eSrc": r"C:\games\disc", "eIpBin": r"C:\boot\IP.BIN", "eISO": r"C:\scratch\data.iso",
                   "eVolumeName": "MY_DISC", "eDest": r"D:\out\game.cdi"},
        "lines": [
            r'"{tools}mkisofs" -C 0,11702 -V "MY_DISC" -joliet -rock -l -o "C:\scratch\data.iso" "C:\games\disc"',
            r'"{tools}bexil" "C:\boot\IP.BIN" "C:\scratch\data.iso"',
            r'"{tools}vorlix" "C:\scratch\data.iso" "D:\out\game.cdi"',
            r'del "C:\scratch\data.iso"',
        ],
        "arguments": {
            "mkisofs.exe": ["-C", "0,11702", "-V", "MY_DISC", "-joliet", "-rock", "-l", "-o",
                            r"C:\scratch\data.iso", r"C:\games\disc"],
            "bexil.exe": [r"C:\boot\IP.BIN", r"C:\scratch\data.iso"],
            "vorlix.exe": [r"C:\scratch\data.iso", r"D:\out\game.cdi"],
        },
    },
    {
        # "%" is doubled in the script and a trailing backslash before a quote too; the tools get
        # the values back exactly as typed.
        "name": "spaces, percent signs, trailing backslash",
        "fields": {"eSrc": "C:\\my game\\50% done\\", "eIpBin": r"C:\ip files\IP.BIN",
                   "eISO": r"C:\tmp %TEMP%\a b.iso", "eVolumeName": "Disc 100%", "eDest": r"D:\out put\x y.cdi"},
        "lines": [
            '"{tools}mkisofs" -C 0,11702 -V "Disc 100%%" -joliet -rock -l -o "C:\\tmp %%TEMP%%\\a b.iso" '
            '"C:\\my game\\50%% done\\\\"',
            r'"{tools}bexil" "C:\ip files\IP.BIN" "C:\tmp %%TEMP%%\a b.iso"',
            r'"{tools}vorlix" "C:\tmp %%TEMP%%\a b.iso" "D:\out put\x y.cdi"',
            r'del "C:\tmp %%TEMP%%\a b.iso"',
        ],
        "arguments": {
            "mkisofs.exe": ["-C", "0,11702", "-V", "Disc 100%", "-joliet", "-rock", "-l", "-o",
                            r"C:\tmp %TEMP%\a b.iso", "C:\\my game\\50% done\\"],
            "bexil.exe": [r"C:\ip files\IP.BIN", r"C:\tmp %TEMP%\a b.iso"],
            "vorlix.exe": [r"C:\tmp %TEMP%\a b.iso", r"D:\out put\x y.cdi"],
        },
    },
]


def expected_script(job, tools, temp):
    """The ten lines of start.bat; the folders are written with their "%" doubled."""
    tools, temp = tools.replace("%", "%%"), temp.replace("%", "%%")
    mkisofs, bexil, vorlix, delete_iso = (line.replace("{tools}", tools) for line in job["lines"])
    lines = ["@echo off", mkisofs, "echo.", bexil, vorlix, delete_iso, "pause", ":deletebat",
             f'del "{temp}start.bat"', f'if exist "{temp}start.bat" goto deletebat']
    return "".join(line + "\r\n" for line in lines).encode("ascii")


class Session:
    def __init__(self, args, work):
        self.app = os.path.join(work, "app")
        self.tools = os.path.join(self.app, "Tools")
        os.makedirs(self.tools)
        shutil.copy(args.program, os.path.join(self.app, "tarnwick.exe"))
        for name in TOOLS:
            shutil.copy(args.recorder, os.path.join(self.tools, name))
        shutil.copy(args.runtime, os.path.join(self.tools, "cygwin1.dll"))
        self.temp = os.path.join(work, "temp")
        os.makedirs(self.temp)
        self.script = os.path.join(self.temp, "start.bat")
        self.driver = Driver(args.wine, args.driver)
        self.window = None

    def start(self):
        self.window = ProgramWindow(self.driver, os.path.join(self.app, "tarnwick.exe"), self.temp)
        if self.window.client_size != CLIENT_SIZE:
            raise Failure(f"the window's client area is {self.window.client_size}, expected {CLIENT_SIZE}")
        # The two fields the program fills from its folders as it starts.
        for field, expected in (("eIpBin", windows_path(self.tools) + "\\IP.BIN"),
                                ("eISO", windows_path(self.temp) + "\\data.iso")):
            shown = self.window.field_text(field)[1]
            if shown != expected:
                raise Failure(f"{field} starts as {shown!r}, expected {expected!r}")

    def make(self, job):
        for name in TOOLS:
            record = os.path.join(self.tools, name + ".args")
            if os.path.exists(record):
                os.remove(record)
        for field, value in job["fields"].items():
            shown = self.window.type_into(field, value)
            if shown != value:
                raise Failure(f"{field} shows {shown!r} after typing {value!r}")
        before = set(self.window.interpreters())
        clicked = self.window.click("BitBtn2")
        if clicked[1] != "&Make":
            raise Failure(f"the Make position holds {clicked}, not the Make button")
        interpreter = poll(lambda: [p for p in self.window.interpreters() if p not in before], 90,
                           "the command interpreter of start.bat")[0]
        console = poll(lambda: self.paused(interpreter), 180, "the script's pause")
        # The script waits at its pause, before it deletes itself: what Make wrote is still there.
        with open(self.script, "rb") as script:
            written = script.read()
        expected = expected_script(job, windows_path(self.tools) + "\\", windows_path(self.temp) + "\\")
        if written != expected:
            raise Failure(f"{job['name']}: start.bat holds\n{written!r}\nexpected\n{expected!r}")
        for name, arguments in job["arguments"].items():
            record = os.path.join(self.tools, name + ".args")
            if not os.path.exists(record):
                raise Failure(f"{job['name']}: {name} did not run; console:\n  " + "\n  ".join(console))
            with open(record, encoding="utf-8") as lines:
                received = lines.read().split("\n")[:-1]
            if received != arguments:
                raise Failure(f"{job['name']}: {name} received {received}, expected {arguments}")
        self.finish(interpreter)
        print(f"{job['name']}: start.bat and the tools' arguments as expected")

    def paused(self, interpreter):
        lines = self.window.console_lines(interpreter)
        return lines if any("Press any key" in line for line in lines) else None

    def finish(self, interpreter):
        self.window.console_enter(interpreter)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and os.path.exists(self.script):
            time.sleep(0.3)
        if os.path.exists(self.script):
            # Wine's interpreter holds the batch file open while it runs; closing its console ends it.
            self.window.console_close(interpreter)
            poll(lambda: not os.path.exists(self.script), 20, "start.bat to disappear after its console closed")
        poll(lambda: interpreter not in self.window.interpreters(), 30, "the script's interpreter to end")

    def exit(self):
        clicked = self.window.click("BitBtn3")
        if clicked[1] != "&Exit":
            raise Failure(f"the Exit position holds {clicked}, not the Exit button")
        code = self.window.wait_exit(60)
        self.window = None
        if code != 0:
            raise Failure(f"the program ended with exit code {code}")

    def close(self):
        if self.window is not None:
            try:
                self.window.terminate()
            except DriverError:
                pass
        self.driver.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--wine", default=os.environ.get("TARNWICK_WINE32"))
    parser.add_argument("--driver", required=True, help="tarnwick_e2e_driver.exe")
    parser.add_argument("--program", required=True, help="tarnwick.exe")
    parser.add_argument("--recorder", required=True, help="argument_recorder.exe, the stand-in tool")
    parser.add_argument("--runtime", required=True, help="cygwin1.dll of this build")
    args = parser.parse_args()
    if not args.wine:
        parser.error("give --wine, or run through scripts/test-win32")
    for name in ("DISPLAY", "WINEPREFIX"):
        if not os.environ.get(name):
            parser.error(f"{name} is not set: run through scripts/test-win32")

    work = tempfile.mkdtemp(prefix="tarnwick-win32-window-")
    session = None
    try:
        session = Session(args, work)
        session.start()
        for job in JOBS:
            session.make(job)
        session.exit()
        print("window: passed")
        shutil.rmtree(work)
        return 0
    except (Failure, DriverError, OSError) as error:
        print(f"window: FAILED: {error}\nfiles kept in {work}", file=sys.stderr)
        return 1
    finally:
        if session is not None:
            session.close()


if __name__ == "__main__":
    sys.exit(main())
