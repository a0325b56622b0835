#!/usr/bin/python3
"""Checks built Windows executables and DLLs.

    check_pe.py --objdump OBJDUMP --machine i386|amd64 [--program IDS_HEADER] [--gui] FILE...

For every FILE: the machine type, and that it imports only DLLs that Windows always takes from
its own folder, never from the program's (the import table read by pe_file.py, cross-checked
with the mingw objdump; no delay-loaded DLLs at all). With --program, also the program's
resources: the version block, the icon MAINICON with its nine images, the visual-styles
manifest, the pictures and the button glyphs whose ids IDS_HEADER defines. --gui requires the
Windows GUI subsystem. Prints one line per fault and exits 1 when there is any.
"""

import argparse
import pathlib
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import pe_file  # noqa: E402

# Windows looks for an imported DLL in the program's own folder first, unless it is one of its
# known DLLs (the KnownDLLs list, mapped from the system folder only) or ntdll, which every
# process has. A program unpacked into a Downloads folder would otherwise run whatever DLL of
# that name lies there. These are the known DLLs of every Windows from 7 on.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "comdlg32.dll", "difxapi.dll", "gdi32.dll", "imagehlp.dll",
    "imm32.dll", "kernel32.dll", "msctf.dll", "msvcrt.dll", "normaliz.dll", "nsi.dll", "ntdll.dll",
    "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "sechost.dll", "setupapi.dll",
    "shell32.dll", "shlwapi.dll", "user32.dll", "wldap32.dll", "ws2_32.dll",
}
# API sets are names the loader maps to system DLLs without looking for a file.
KNOWN_DLL_PATTERNS = (re.compile(r"^api-ms-win-[a-z0-9-]+\.dll$"),)
# The common controls are not a known DLL, but a program whose manifest asks for version 6 gets
# them from the system's side-by-side store, which comes before the program's folder.
SIDE_BY_SIDE_DLLS = {"comctl32.dll": "Microsoft.Windows.Common-Controls"}

MACHINES = {"i386": pe_file.MACHINE_I386, "amd64": pe_file.MACHINE_AMD64}

EXPECTED_STRINGS = {
    "FileDescription": "Tarnwick - Dreamcast VORLIX Simple GUI",
    "FileVersion": "1.1.0.0",
    "InternalName": "tarnwick.exe",
    "OriginalFilename": "tarnwick.exe",
    "ProductName": "Tarnwick",
    "ProductVersion": "1.1.0.0",
}
EXPECTED_VERSION = (1, 1, 0, 0)
ICON_SIZES = (48, 32, 16)
ICON_DEPTHS = (4, 8, 32)
COMMON_CONTROLS = "Microsoft.Windows.Common-Controls"
WINDOWS_7_ID = "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"
WINDOWS_10_ID = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


class Report:
    def __init__(self, path):
        self.path = path
        self.faults = []

    def fault(self, text):
        self.faults.append(f"{self.path}: {text}")

    def expect(self, condition, text):
        if not condition:
            self.fault(text)
        return condition


def imported_dlls(objdump, path):
    output = subprocess.run([objdump, "-p", str(path)], check=True, capture_output=True, text=True).stdout
    return re.findall(r"^\s*DLL Name:\s*(\S+)\s*$", output, flags=re.MULTILINE)


def is_known_dll(name):
    lower = name.lower()
    return lower in KNOWN_DLLS or any(pattern.match(lower) for pattern in KNOWN_DLL_PATTERNS)


def manifest_assemblies(resources):
    """The names of the side-by-side assemblies the executable's manifest depends on."""
    manifests = resources.get(pe_file.RT_MANIFEST, {})
    if 1 not in manifests:
        return set()
    root = ElementTree.fromstring(pe_file.single(manifests[1]))
    path = "asm:dependency/asm:dependentAssembly/asm:assemblyIdentity"
    return {identity.get("name") for identity in root.iterfind(path, {"asm": "urn:schemas-microsoft-com:asm.v1"})}


def check_imports(report, pe, objdump, path):
    imported = pe.imported_dlls()
    listed = imported_dlls(objdump, path)
    report.expect([name.lower() for name in imported] == [name.lower() for name in listed],
                  f"the import table reads {imported}, objdump lists {listed}")
    assemblies = manifest_assemblies(pe.resources())
    for dll in imported:
        assembly = SIDE_BY_SIDE_DLLS.get(dll.lower())
        if assembly is not None:
            report.expect(assembly in assemblies,
                          f"imports {dll} without a manifest that binds it to the system's {assembly}")
        else:
            report.expect(is_known_dll(dll),
                          f"imports {dll}, which is not a known DLL: Windows would look for it beside the program first")
    for dll in pe.delay_imported_dlls():
        report.fault(f"loads {dll} on first use (a delayed import), by a search that starts beside the program")


def resource_ids(header):
    ids = {}
    for name, value in re.findall(r"^#define\s+(ID[RB]_\w+)\s+(\d+)", header.read_text(), flags=re.MULTILINE):
        ids[name] = int(value)
    return ids


# --- the program's resources ---------------------------------------------------------------

def check_version(report, resources):
    blocks = resources.get(pe_file.RT_VERSION, {})
    if not report.expect(1 in blocks, "no version block (VS_VERSION_INFO, id 1)"):
        return
    info = pe_file.VersionInfo(pe_file.single(blocks[1]))
    report.expect(info.file_version == EXPECTED_VERSION, f"file version is {info.file_version}")
    report.expect(info.product_version == EXPECTED_VERSION, f"product version is {info.product_version}")
    if not report.expect(len(info.strings) == 1, f"expected one string table, found {list(info.strings)}"):
        return
    table_key, strings = next(iter(info.strings.items()))
    for name, text in EXPECTED_STRINGS.items():
        report.expect(strings.get(name) == text, f"version string {name} is {strings.get(name)!r}, not {text!r}")
    language, code_page = int(table_key[:4], 16), int(table_key[4:], 16)
    report.expect((language, code_page) in info.translations,
                  f"translation list {info.translations} lacks the string table {table_key}")


def check_icon(report, resources):
    groups = resources.get(pe_file.RT_GROUP_ICON, {})
    if not report.expect("MAINICON" in groups, f"no icon group MAINICON (groups: {list(groups)})"):
        return
    group = pe_file.single(groups["MAINICON"])
    reserved, kind, count = struct.unpack_from("<HHH", group)
    report.expect(reserved == 0 and kind == 1, "MAINICON group header is not an icon header")
    if not report.expect(len(group) == 6 + 14 * count, "MAINICON group has the wrong length"):
        return
    icons = resources.get(pe_file.RT_ICON, {})
    found = set()
    for index in range(count):
        width, height, colours, _, planes, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * index)
        width, height = width or 256, height or 256
        found.add((width, bits))
        label = f"MAINICON image {width}x{height} {bits}-bit"
        report.expect(width == height, f"{label} is not square")
        report.expect(colours == (16 if bits == 4 else 0), f"{label} has colour count {colours}")
        if not report.expect(icon_id in icons, f"{label} refers to a missing icon {icon_id}"):
            continue
        image = pe_file.single(icons[icon_id])
        report.expect(len(image) == size, f"{label}: group says {size} bytes, image has {len(image)}")
        check_icon_image(report, label, image, width, bits)
    expected = {(size, bits) for size in ICON_SIZES for bits in ICON_DEPTHS}
    report.expect(count == len(expected) and found == expected,
                  f"MAINICON holds {sorted(found)}, expected {sorted(expected)}")


def check_icon_image(report, label, image, size, bits):
    header_size, width, height, planes, bitcount, compression = struct.unpack_from("<IiiHHI", image)
    used = struct.unpack_from("<I", image, 32)[0]
    report.expect(header_size == 40, f"{label}: header size {header_size}")
    report.expect((width, height, planes, bitcount, compression) == (size, 2 * size, 1, bits, 0),
                  f"{label}: header says {width}x{height}, {planes} planes, {bitcount} bits, compression {compression}")
    palette = (used or (1 << bits)) * 4 if bits <= 8 else 0
    colour_rows = (size * bits + 31) // 32 * 4 * size
    mask_rows = (size + 31) // 32 * 4 * size
    report.expect(len(image) == 40 + palette + colour_rows + mask_rows,
                  f"{label}: {len(image)} bytes, expected {40 + palette + colour_rows + mask_rows}")


def check_manifest(report, resources):
    manifests = resources.get(pe_file.RT_MANIFEST, {})
    if not report.expect(1 in manifests, "no manifest with id 1"):
        return
    root = ElementTree.fromstring(pe_file.single(manifests[1]))
    names = {"asm": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
             "compat": "urn:schemas-microsoft-com:compatibility.v1"}
    controls = [identity for identity in root.iterfind("asm:dependency/asm:dependentAssembly/asm:assemblyIdentity", names)
                if identity.get("name") == COMMON_CONTROLS]
    report.expect(len(controls) == 1 and controls[0].get("version") == "6.0.0.0",
                  "the manifest does not ask for common controls 6.0.0.0")
    level = root.find("v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel", names)
    report.expect(level is not None and level.get("level") == "asInvoker", "the manifest does not run asInvoker")
    systems = {os.get("Id").lower() for os in root.iterfind("compat:compatibility/compat:application/compat:supportedOS", names)}
    report.expect(WINDOWS_7_ID in systems and WINDOWS_10_ID in systems,
                  f"the supported OS list lacks Windows 7 or 10: {sorted(systems)}")


def jpeg_size(data):
    if data[:2] != b"\xff\xd8":
        return None
    offset = 2
    while offset + 4 <= len(data):
        if data[offset] != 0xFF:
            return None
        marker = data[offset + 1]
        length = struct.unpack_from(">H", data, offset + 2)[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = struct.unpack_from(">HH", data, offset + 5)
            return width, height
        offset += 2 + length
    return None


def png_header(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return struct.unpack_from(">IIBBBBB", data, 16)


def check_pictures(report, resources, ids):
    rcdata = resources.get(pe_file.RT_RCDATA, {})
    for name, size in (("IDR_SIDE_PICTURE", (165, 189)), ("IDR_ABOUT_LOGO", (400, 150))):
        if report.expect(ids.get(name) in rcdata, f"picture {name} is missing"):
            found = jpeg_size(pe_file.single(rcdata[ids[name]]))
            report.expect(found == size, f"picture {name} is a JPEG of size {found}, expected {size}")
    if report.expect(ids.get("IDR_BANNER_PICTURE") in rcdata, "picture IDR_BANNER_PICTURE is missing"):
        header = png_header(pe_file.single(rcdata[ids["IDR_BANNER_PICTURE"]]))
        report.expect(header == (64, 64, 8, 6, 0, 0, 0),
                      f"the banner is not a 64 x 64 8-bit RGBA PNG (IHDR {header})")
    bitmaps = resources.get(pe_file.RT_BITMAP, {})
    for name, width in (("IDB_ABOUT_GLYPH", 32), ("IDB_MAKE_GLYPH", 32), ("IDB_BROWSE_GLYPH", 32), ("IDB_EXIT_GLYPH", 16)):
        if not report.expect(ids.get(name) in bitmaps, f"glyph {name} is missing"):
            continue
        header = struct.unpack_from("<IiiHHI", pe_file.single(bitmaps[ids[name]]))
        report.expect(header == (40, width, 16, 1, 24, 0),
                      f"glyph {name} is not a {width} x 16 24-bit bitmap (header {header})")


def check_file(path, arguments, ids):
    report = Report(path)
    try:
        pe = pe_file.PeFile(path.read_bytes())
    except (OSError, pe_file.PeError) as error:
        report.fault(f"cannot read as a PE file: {error}")
        return report.faults
    expected_machine = MACHINES[arguments.machine]
    report.expect(pe.machine == expected_machine, f"machine 0x{pe.machine:04x}, expected 0x{expected_machine:04x}")
    if arguments.gui:
        report.expect(pe.subsystem == pe_file.SUBSYSTEM_WINDOWS_GUI, f"subsystem {pe.subsystem} is not the GUI one")
    try:
        check_imports(report, pe, arguments.objdump, path)
    except (pe_file.PeError, struct.error, ElementTree.ParseError) as error:
        report.fault(f"damaged import table or manifest: {error}")
    if ids is not None:
        try:
            resources = pe.resources()
            check_version(report, resources)
            check_icon(report, resources)
            check_manifest(report, resources)
            check_pictures(report, resources, ids)
        except (pe_file.PeError, struct.error, ElementTree.ParseError) as error:
            report.fault(f"damaged resources: {error}")
    return report.faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--machine", required=True, choices=sorted(MACHINES))
    parser.add_argument("--program", metavar="IDS_HEADER", type=pathlib.Path,
                        help="also check the program's resources, with ids from this header")
    parser.add_argument("--gui", action="store_true")
    parser.add_argument("files", nargs="+", type=pathlib.Path)
    arguments = parser.parse_args()
    ids = resource_ids(arguments.program) if arguments.program else None
    faults = []
    for path in arguments.files:
        faults += check_file(path, arguments, ids)
    for fault in faults:
        print(fault)
    if not faults:
        print(f"checked {len(arguments.files)} file(s): all good")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
