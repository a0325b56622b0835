#!/usr/bin/env python3
"""The acceptance test: a user's whole Make request, from the window to a bootable image.

Starts tarnwick.exe under Wine from a folder laid out as we ship it (the program and its Tools
folder), types the five values into its fields with real keyboard input, presses Make, lets the
build script run in its own console through the shell, answers its pause, and checks the image as a
console would read it. Scenarios:

  main                 a tree with nested folders, spaces and a boot file; then a second Make whose
                       destination folder does not exist; then Exit (exit code 0)
  special-characters   a source folder and a temp ISO path with "%" and "ü"; then Exit
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import disc_check  # noqa: E402
from program_window import CLIENT_SIZE, Driver, DriverError, Failure, ProgramWindow, poll, windows_path  # noqa: E402

TOOL_FILES = ("mkisofs.exe", "bexil.exe", "vorlix.exe", "cygwin1.dll")
BOOT_FILE = "1ST_READ.BIN"
BUILD_BOUND = 180  # seconds for one build of a small tree under Wine, with room to spare


def make_source_tree(root, boot_bytes):
    """A small tree such as a user builds: nested folders, names with spaces, the boot file."""
    files = {
        BOOT_FILE: boot_bytes,
        "readme first.txt": b"Built by the end-to-end test.\r\n",
        "data/level 1/map one.dat": bytes(range(256)) * 40,
        "data/level 1/deeper still/tiles.bin": b"\x5a" * 5000,
        "sound/theme song.raw": b"\x00\x01" * 3000,
    }
    for relative, content in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(content)
    os.makedirs(os.path.join(root, "empty folder"))


def boot_program():
    # Arbitrary bytes that do not start like an ELF file, as a scrambled boot file would not.
    return bytes((i * 7 + 3) & 0xFF for i in range(10000))


class Session:
    """One run of the program, driven through its window."""

    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.app = args.app_dir or self._lay_out_app()
        self.temp = os.path.join(work, "windows temp")
        os.makedirs(self.temp)
        self.script = os.path.join(self.temp, "start.bat")
        self.ip_bin = os.path.join(work, "ip", "IP.BIN")
        os.makedirs(os.path.dirname(self.ip_bin))
        subprocess.run([args.make_ipbin, self.ip_bin], check=True, stdout=subprocess.DEVNULL)
        with open(self.ip_bin, "rb") as source:
            self.ip_bytes = source.read()
        self.driver = Driver(args.wine, args.driver)
        self.window = None

    def _lay_out_app(self):
        app = os.path.join(self.work, "app")
        os.makedirs(os.path.join(app, "Tools"))
        shutil.copy(self.args.program, os.path.join(app, "tarnwick.exe"))
        for tool in self.args.tool:
            shutil.copy(tool, os.path.join(app, "Tools", os.path.basename(tool)))
        missing = [name for name in TOOL_FILES if not os.path.isfile(os.path.join(app, "Tools", name))]
        if missing:
            raise Failure("the Tools folder lacks " + ", ".join(missing))
        return app

    def start(self):
        self.window = ProgramWindow(self.driver, os.path.join(self.app, "tarnwick.exe"), self.temp)
        if self.window.client_size != CLIENT_SIZE:
            raise Failure(f"the window's client area is {self.window.client_size}, expected {CLIENT_SIZE}")
        expected_iso = windows_path(self.temp) + "\\data.iso"
        _, iso_default = self.window.field_text("eISO")
        if iso_default != expected_iso:
            raise Failure(f"eISO starts as {iso_default!r}, expected {expected_iso!r}")

    def fill(self, values):
        """Types each value into its field, in the order a user goes down the window."""
        for field in ("eSrc", "eIpBin", "eISO", "eVolumeName", "eDest"):
            if field not in values:
                continue
            shown = self.window.type_into(field, values[field])
            if shown != values[field]:
                raise Failure(f"{field} shows {shown!r} after typing {values[field]!r}")

    def make(self, by_keyboard=False):
        """Presses Make and returns the command interpreter that runs the build script."""
        before = set(self.window.interpreters())
        if by_keyboard:
            # From eSrc, Shift+Tab goes back through Exit to Make in the window's tab order.
            clicked = self.window.click("eSrc")
            poll(lambda: self.window.focus() == clicked, 5, "eSrc to take the keyboard after a click")
            self.window.key("tab", shift=True)
            self.window.key("tab", shift=True)
            try:
                poll(lambda: self.window.focus()[1] == "&Make", 5, "the Make button to take the keyboard")
            except Failure:
                raise Failure(f"two Shift+Tab from eSrc reach {self.window.focus()}, not the Make button") from None
            self.window.key("space")
        else:
            clicked = self.window.click("BitBtn2")
            if clicked[1] != "&Make":
                raise Failure(f"the Make position holds {clicked}, not the Make button")
        new = poll(lambda: [p for p in self.window.interpreters() if p not in before], 60,
                   "the command interpreter of the build script")
        return new[0]

    def wait_for_pause(self, interpreter):
        """The console's screen once the script waits for a key."""
        return poll(lambda: self.paused(interpreter), BUILD_BOUND, "the script's pause")

    def paused(self, interpreter):
        """The console's lines when the script waits at its pause, else None."""
        lines = self.window.console_lines(interpreter)
        return lines if any("Press any key" in line for line in lines) else None

    def finish_script(self, interpreter):
        """Answers the pause and sees start.bat remove itself."""
        self.window.console_enter(interpreter)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and os.path.exists(self.script):
            time.sleep(0.2)
        if os.path.exists(self.script):
            # Wine's interpreter keeps the batch file open while it runs, so the deletion it asked
            # for completes only when it ends, and the script's retry loop keeps it running. A user
            # closes the console window; the file must then be gone, which it is only if the
            # script's own "del" ran.
            if interpreter not in self.window.interpreters():
                raise Failure("the script ended but start.bat is still there")
            how = self.window.console_close(interpreter)
            poll(lambda: not os.path.exists(self.script), 10, "start.bat to disappear after its console closed")
            print(f"start.bat went when its console was {how} (the interpreter held the file open)")
        poll(lambda: interpreter not in self.window.interpreters(), 20, "the script's interpreter to end")

    def exit(self):
        clicked = self.window.click("BitBtn3")
        if clicked[1] != "&Exit":
            raise Failure(f"the Exit position holds {clicked}, not the Exit button")
        code = self.window.wait_exit(30)
        if code != 0:
            raise Failure(f"the program ended with exit code {code}")
        self.window = None

    def close(self):
        if self.window is not None:
            try:
                self.window.terminate()
            except DriverError:
                pass
        self.driver.close()


def build_and_check(session, name, source, temp_iso, volume, destination, by_keyboard=False):
    values = {
        "eSrc": windows_path(source),
        "eIpBin": windows_path(session.ip_bin),
        "eISO": windows_path(temp_iso),
        "eVolumeName": volume,
        "eDest": windows_path(destination),
    }
    session.fill(values)
    interpreter = session.make(by_keyboard)
    # The window answers while the script runs in its own console.
    if session.window.field_text("eSrc")[1] != values["eSrc"]:
        raise Failure("the window does not answer while the script runs")
    # Poll the console too: a script that has reached its pause has nothing more to build.
    poll(lambda: (os.path.exists(destination) and not os.path.exists(temp_iso))
         or session.paused(interpreter), BUILD_BOUND, f"{name}: the image at {destination}")
    console = session.wait_for_pause(interpreter)
    image_state = "there" if os.path.exists(destination) else "missing"
    iso_state = "is still there" if os.path.exists(temp_iso) else "is removed"
    if image_state != "there" or os.path.exists(temp_iso):
        raise Failure(f"{name}: the script is done but the image is {image_state} and the temp ISO {iso_state}; "
                      "console:\n  " + "\n  ".join(console))
    print(f"{name}: console of the build script:\n  " + "\n  ".join(console))
    # The tools name the files they wrote: the paths must have reached them exactly as typed.
    screen = "\n".join(console)
    for field in ("eISO", "eDest"):
        if values[field] not in screen:
            raise Failure(f"{name}: the console never names {values[field]!r} ({field}) as typed")
    session.finish_script(interpreter)
    disc_check.check_image(destination, session.ip_bytes, source, volume, session.args.isoinfo,
                           os.path.join(session.work, "extracted " + name + ".iso"))
    print(f"{name}: image checked: two sessions, data track at 11702, IP.BIN, tree and boot file")


def missing_folder_make(session, source, temp_iso):
    destination = os.path.join(session.work, "no such folder", "never.cdi")
    session.fill({"eSrc": windows_path(source), "eISO": windows_path(temp_iso), "eDest": windows_path(destination)})
    interpreter = session.make(by_keyboard=True)
    console = session.wait_for_pause(interpreter)
    print("missing folder: console of the build script:\n  " + "\n  ".join(console))
    converter_lines = [line for line in console if line.startswith("vorlix:")]
    if not converter_lines:
        raise Failure("the console shows no message from the converter")
    if not any("never.cdi" in line or "no such folder" in line for line in converter_lines):
        raise Failure(f"the converter's message does not name the destination: {converter_lines}")
    session.finish_script(interpreter)
    if os.path.exists(os.path.dirname(destination)):
        raise Failure("the converter created the missing destination folder")
    if os.path.exists(temp_iso):
        raise Failure("the temp ISO is still there after the script")


def scenario_main(session):
    source = os.path.join(session.work, "my game", "disc files")
    make_source_tree(source, boot_program())
    scratch = os.path.join(session.work, "scratch space")
    os.makedirs(scratch)
    temp_iso = os.path.join(scratch, "data one.iso")
    out = os.path.join(session.work, "out images")
    os.makedirs(out)
    build_and_check(session, "main", source, temp_iso, "TARNWICK_E2E", os.path.join(out, "boot disc.cdi"))
    missing_folder_make(session, source, temp_iso)


def scenario_special_characters(session):
    source = os.path.join(session.work, "Quelle 100% grün", "%TEMP% files")
    make_source_tree(source, boot_program())
    scratch = os.path.join(session.work, "tmp 50% ü")
    os.makedirs(scratch)
    temp_iso = os.path.join(scratch, "daten ü%1.iso")
    out = os.path.join(session.work, "out")
    os.makedirs(out)
    build_and_check(session, "special characters", source, temp_iso, "Grun 100",
                    os.path.join(out, "special.cdi"), by_keyboard=True)


SCENARIOS = {"main": scenario_main, "special-characters": scenario_special_characters}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--scenario", choices=sorted(SCENARIOS), required=True)
    parser.add_argument("--wine", default=os.environ.get("TARNWICK_WINE64", "wine64"))
    parser.add_argument("--driver", required=True, help="tarnwick_e2e_driver.exe")
    parser.add_argument("--app-dir", help="a folder laid out as shipped (tarnwick.exe and Tools/)")
    parser.add_argument("--program", help="tarnwick.exe, when no --app-dir is given")
    parser.add_argument("--tool", action="append", default=[], help="a file for the Tools folder")
    parser.add_argument("--make-ipbin", required=True, help="scripts/make-sample-ipbin")
    parser.add_argument("--isoinfo", default="isoinfo")
    args = parser.parse_args()
    if not args.app_dir and not args.program:
        parser.error("give --app-dir, or --program with the --tool files")
    for name in ("DISPLAY", "WINEPREFIX"):
        if not os.environ.get(name):
            parser.error(f"{name} is not set: run under scripts/test, or source scripts/lib/wine-env.sh "
                         "and call tarnwick_wine_start first")

    work = tempfile.mkdtemp(prefix="tarnwick-e2e-")
    session = None
    try:
        session = Session(args, work)
        session.start()
        SCENARIOS[args.scenario](session)
        session.exit()
        print(f"e2e {args.scenario}: passed")
        shutil.rmtree(work)
        return 0
    except (Failure, DriverError, disc_check.ImageError, subprocess.CalledProcessError, OSError) as error:
        print(f"e2e {args.scenario}: FAILED: {error}", file=sys.stderr)
        traceback.print_exc()
        if shutil.which("import"):  # what the screen showed, for whoever reads the failure
            subprocess.run(["import", "-window", "root", os.path.join(work, "screen.png")],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        print(f"e2e {args.scenario}: files kept in {work}", file=sys.stderr)
        return 1
    finally:
        if session is not None:
            session.close()


if __name__ == "__main__":
    sys.exit(main())
