"""Runs our command-line tools natively or, for .exe files, through wine64 with the
file arguments turned into Z:\\ paths, so one test script serves both builds."""
import hashlib
import importlib.machinery
import importlib.util
import os
import subprocess
import tempfile

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def windows_path(path: str) -> str:
    return "Z:" + path.replace("/", "\\")


_servers_kept = set()


def keep_wine_server(emulator: str) -> None:
    """Wine starts in a fraction of a second while its server runs, in seconds otherwise:
    keep the prefix's server up for a minute after the last program (it then exits by itself)."""
    server = os.path.join(os.path.dirname(emulator), "wineserver")
    if emulator in _servers_kept or not os.path.exists(server):
        return
    _servers_kept.add(emulator)
    subprocess.run([server, "-p60"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)  # harmless when one runs


class Tool:
    def __init__(self, command: str, emulator: str = ""):
        self.command = command
        self.is_windows = command.lower().endswith(".exe")
        self.emulator = emulator if self.is_windows else ""
        if self.is_windows and not self.emulator:
            raise SystemExit(f"{command}: a Windows program needs --emulator (wine64)")
        if self.is_windows:
            keep_wine_server(self.emulator)

    def shown(self, path: str) -> str:
        """How the tool sees (and names in its messages) a file argument."""
        return windows_path(path) if self.is_windows else path

    def run(self, *args: str, timeout: int = 600, cwd: str = None) -> subprocess.CompletedProcess:
        converted = [self.shown(a) if a.startswith("/") else a for a in args]
        argv = ([self.emulator] if self.emulator else []) + [self.command] + converted
        # Output goes to files, not pipes: Wine's background services inherit the handles
        # and would hold a pipe open long after the program has ended.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            result = subprocess.run(argv, stdout=out, stderr=err, stdin=subprocess.DEVNULL, timeout=timeout, cwd=cwd)
            out.seek(0)
            err.seek(0)
            result.stdout, result.stderr = out.read(), err.read()
        result.out = result.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        result.err = result.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
        return result


def load_sample_ipbin():
    """The functions of scripts/make-sample-ipbin (a script without a .py name)."""
    path = os.path.join(REPO, "scripts", "make-sample-ipbin")
    loader = importlib.machinery.SourceFileLoader("make_sample_ipbin", path)
    module_origin = importlib.util.spec_from_loader("make_sample_ipbin", loader)
    module = importlib.util.module_from_spec(module_origin)
    loader.exec_module(module)
    return module


def add_tool_arguments(parser):
    parser.add_argument("--bexil", required=True)
    parser.add_argument("--vorlix", required=True)
    parser.add_argument("--mkisofs", default="", help="our mkisofs; genisoimage when empty")
    parser.add_argument("--emulator", default="", help="wine64, for .exe tools")


def build_iso(args, source: str, iso: str, volume: str, session=True, start: int = 11702):
    """The ISO as the build script makes it: -C 0,11702 (0,START); none when session is False; a string
    session is the -C value itself."""
    layout = ["-C", session] if isinstance(session, str) else ["-C", f"0,{start}"] if session else []
    options = layout + ["-V", volume, "-joliet", "-rock", "-l", "-o", iso, source]
    if args.mkisofs:
        result = Tool(args.mkisofs, args.emulator).run(*options)
    else:
        result = subprocess.run(["genisoimage", "-quiet"] + options, capture_output=True)
        result.err = result.stderr.decode("utf-8", "replace")
    if result.returncode != 0:
        raise SystemExit(f"mkisofs failed ({result.returncode}): {result.err}")


def write(path, data):
    """Writes bytes to a file."""
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    """The bytes of a file."""
    with open(path, "rb") as f:
        return f.read()


def stream(seed, count):
    """`count` bytes that depend only on `seed`."""
    out = bytearray()
    index = 0
    while len(out) < count:
        out += hashlib.sha256(f"{seed}:{index}".encode()).digest()
        index += 1
    return bytes(out[:count])


def write_files(root, files):
    """Writes {path below root, with "/" between folders: bytes}, making the folders on the way."""
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write(path, data)


def source_tree(root):
    """Every file and folder below root, as "/a/b" paths."""
    entries = set()
    for folder, dirs, names in os.walk(root):
        for name in dirs + names:
            entries.add("/" + os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
    return entries
