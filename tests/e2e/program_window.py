"""The program's main window as the end-to-end test sees it: where its controls are, and a
client for the Windows driver (tarnwick_e2e_driver.exe) that clicks and types into it."""

import os
import select
import subprocess
import time

# Client rectangles (left, top, width, height) of the controls the test uses. Fields and the
# Browse buttons sit inside group boxes, the commands inside the button strip; the offsets of
# those parents are added here so that every point is in the main window's client area.
_PARENTS = {
    "GroupBox3": (8, 80),
    "GroupBox1": (184, 80),
    "GroupBox5": (183, 144),
    "GroupBox4": (183, 208),
    "GroupBox2": (184, 272),
    "pButtons": (0, 339),
}
_CONTROLS = {
    "eVolumeName": ("GroupBox3", (8, 16, 153, 21)),
    "eSrc": ("GroupBox1", (8, 24, 265, 21)),
    "eIpBin": ("GroupBox5", (8, 24, 265, 21)),
    "eISO": ("GroupBox4", (8, 24, 265, 21)),
    "eDest": ("GroupBox2", (8, 24, 265, 21)),
    "BitBtn2": ("pButtons", (336, 8, 113, 25)),
    "BitBtn3": ("pButtons", (456, 8, 113, 25)),
}
CLIENT_SIZE = (577, 379)


class Failure(AssertionError):
    """A check of a test that did not hold."""


def poll(condition, seconds, what, interval=0.2):
    """Waits until condition() gives a true value and returns it; Failure after `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Failure(f"gave up after {seconds} s waiting for {what}")
        time.sleep(interval)


def control_centre(name):
    parent, (left, top, width, height) = _CONTROLS[name]
    parent_left, parent_top = _PARENTS[parent]
    return parent_left + left + width // 2, parent_top + top + height // 2


def windows_path(path):
    """A Linux path as Windows programs under Wine reach it (drive Z: is the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class DriverError(Exception):
    pass


class Driver:
    """One running driver process; each request gets one reply line within a time bound."""

    def __init__(self, wine, driver_exe):
        self._process = subprocess.Popen(
            [wine, driver_exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._buffer = b""

    def request(self, *fields, timeout=60):
        line = "\t".join(str(f) for f in fields) + "\n"
        self._process.stdin.write(line.encode("utf-8"))
        self._process.stdin.flush()
        reply = self._read_line(timeout, fields[0]).split("\t")
        if reply[0] != "ok":
            raise DriverError(f"{fields[0]}: " + " ".join(reply[1:]))
        return reply[1:]

    def _read_line(self, timeout, what):
        deadline = time.monotonic() + timeout
        while b"\n" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise DriverError(f"{what}: no answer from the driver within {timeout} s")
            ready, _, _ = select.select([self._process.stdout], [], [], left)
            if ready:
                chunk = os.read(self._process.stdout.fileno(), 65536)
                if not chunk:
                    raise DriverError(f"{what}: the driver ended (exit code {self._process.wait()})")
                self._buffer += chunk
        line, _, self._buffer = self._buffer.partition(b"\n")
        return line.decode("utf-8").rstrip("\r")

    def close(self):
        if self._process.poll() is None:
            try:
                self.request("quit", timeout=10)
            except (DriverError, OSError):
                pass
            try:
                self._process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()


class ProgramWindow:
    """tarnwick.exe started by the driver, used through its window only."""

    def __init__(self, driver, exe, temp_folder):
        self.driver = driver
        pid, self.caption, width, height = driver.request(
            "launch", windows_path(exe), windows_path(temp_folder) + "\\", timeout=90)
        self.pid = int(pid)
        self.client_size = (int(width), int(height))

    def type_into(self, field, text):
        """Clicks the field, clears it with End, Shift+Home, Delete and types `text`; returns the
        field's text afterwards."""
        x, y = control_centre(field)
        return self.driver.request("type", x, y, text)[0]

    def field_text(self, field):
        x, y = control_centre(field)
        window_class, text = self.driver.request("describe", x, y)
        return window_class, text

    def click(self, control):
        x, y = control_centre(control)
        window_class, text = self.driver.request("click", x, y)
        return window_class, text

    def key(self, name, shift=False):
        self.driver.request("key", name, *(["shift"] if shift else []))

    def focus(self):
        return tuple(self.driver.request("focus"))

    def interpreters(self):
        return [int(pid) for pid in self.driver.request("scripts")]

    def console_lines(self, interpreter):
        return self.driver.request("console-text", interpreter)

    def console_enter(self, interpreter):
        self.driver.request("console-enter", interpreter)

    def console_close(self, interpreter):
        return self.driver.request("console-close", interpreter, timeout=40)[0]

    def wait_exit(self, seconds):
        return int(self.driver.request("wait-exit", int(seconds * 1000), timeout=seconds + 30)[0])

    def terminate(self):
        self.driver.request("terminate", timeout=40)
