#!/usr/bin/env python3
"""The installer program as Windows and virus scanners see it, read back from
the built file by a reader of its own: every section has one kind of access
(code read/execute, state read/write, resources read-only, nothing writable
and executable), the image is marked terminal-server aware and DEP-compatible,
carries no time stamp and a correct checksum, names no path of the build, and
its application manifest is well-formed XML that asks for elevation, names
Windows Vista to 11, is DPI-aware and depends on version 6 of the common
controls.

    installer_image.py INSTALLER.EXE [BUILD_DIRECTORY]
"""
import struct
import sys
import xml.etree.ElementTree as ET

CODE, DATA, ZEROED = 0x20, 0x40, 0x80
EXECUTE, READ, WRITE = 0x20000000, 0x40000000, 0x80000000
TS_AWARE, NX_COMPAT = 0x8000, 0x0100
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10 and 11
}
ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPAT = "urn:schemas-microsoft-com:compatibility.v1"
WINDOWS_SETTINGS = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"

problems = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        problems.append(what)


def sections_of(image):
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    count, = struct.unpack_from("<H", image, pe + 6)
    optional_size, = struct.unpack_from("<H", image, pe + 20)
    table = pe + 24 + optional_size
    result = []
    for i in range(count):
        name, vsize, vaddr, rsize, roffset = struct.unpack_from("<8sIIII", image, table + 40 * i)
        flags, = struct.unpack_from("<I", image, table + 40 * i + 36)
        result.append((name.rstrip(b"\0").decode(), vsize, vaddr, rsize, roffset, flags))
    return pe, result


def resource(image, sections, rsrc_rva, kind, ident):
    """The data of resource kind/ident (first language) or None."""
    rsrc = next(s for s in sections if s[2] <= rsrc_rva < s[2] + max(s[1], s[3]))
    base = rsrc[4] + (rsrc_rva - rsrc[2])

    def entries(offset):
        named, ids = struct.unpack_from("<HH", image, base + offset + 12)
        for i in range(named + ids):
            key, target = struct.unpack_from("<II", image, base + offset + 16 + 8 * i)
            yield key, target

    def find(offset, key):
        for k, target in entries(offset):
            if k == key:
                return target
        return None

    level = find(0, kind)
    if level is None or not level & 0x80000000:
        return None
    level = find(level & 0x7FFFFFFF, ident)
    if level is None or not level & 0x80000000:
        return None
    leaf = next(entries(level & 0x7FFFFFFF))[1]
    rva, size = struct.unpack_from("<II", image, base + leaf)
    return image[rsrc[4] + rva - rsrc[2]:rsrc[4] + rva - rsrc[2] + size]


image = open(sys.argv[1], "rb").read()
pe, sections = sections_of(image)
characteristics, = struct.unpack_from("<H", image, pe + 22)
time_stamp, = struct.unpack_from("<I", image, pe + 8)
optional = pe + 24
dll_flags, = struct.unpack_from("<H", image, optional + 70)
stored_sum, = struct.unpack_from("<I", image, optional + 64)

print("sections: " + ", ".join(f"{s[0]} {s[3]} bytes in the file, flags {s[5]:#010x}" for s in sections))
for name, vsize, vaddr, rsize, roffset, flags in sections:
    check(not (flags & WRITE and flags & EXECUTE), f"{name} is not both writable and executable")
    check(roffset + rsize <= len(image), f"{name} lies within the file")
names = [s[0] for s in sections]
check(names == [".text", ".bss", ".rsrc"], f"sections .text, .bss, .rsrc in that order (have {names})")
flags = {s[0]: s[5] & (CODE | DATA | ZEROED | EXECUTE | READ | WRITE) for s in sections}
check(flags.get(".text") == CODE | DATA | EXECUTE | READ or flags.get(".text") == CODE | EXECUTE | READ,
      ".text: code, read and execute")
check(flags.get(".bss") == ZEROED | READ | WRITE, ".bss: zeroed state, read and write")
check(flags.get(".rsrc") == DATA | READ, ".rsrc: read only")
bss = next((s for s in sections if s[0] == ".bss"), None)
check(bss is not None and bss[3] == 0, ".bss takes no bytes in the file")
check(dll_flags & TS_AWARE != 0, "terminal-server aware")
check(dll_flags & NX_COMPAT != 0, "compatible with data execution prevention")
check(time_stamp == 0, "no time stamp")

data = bytearray(image)
data[optional + 64:optional + 68] = bytes(4)
padded = data + (b"\0" if len(data) % 2 else b"")
total = 0
for (word,) in struct.iter_unpack("<H", padded):
    total += word
    total = (total & 0xFFFF) + (total >> 16)
check(stored_sum == (total & 0xFFFF) + len(image), f"checksum {stored_sum:#x} is the file's")

if len(sys.argv) > 2:
    check(sys.argv[2].encode() not in image, "no path of the build in the program")

rsrc_rva, = struct.unpack_from("<I", image, optional + 96 + 8 * 2)
manifest = resource(image, sections, rsrc_rva, 24, 1)
check(manifest is not None, "an application manifest (resource 1 of type 24)")
if manifest is not None:
    try:
        root = ET.fromstring(manifest)
    except ET.ParseError as error:
        check(False, f"the manifest is well-formed XML: {error}")
        root = None
    if root is not None:
        check(root.tag == f"{{{ASM_V1}}}assembly" and root.get("manifestVersion") == "1.0", "an assembly manifest 1.0")
        level = root.find(f"{{{ASM_V3}}}trustInfo/{{{ASM_V3}}}security/{{{ASM_V3}}}requestedPrivileges/"
                          f"{{{ASM_V3}}}requestedExecutionLevel")
        check(level is not None and level.get("level") == "requireAdministrator" and level.get("uiAccess") == "false",
              "requestedExecutionLevel requireAdministrator, uiAccess false")
        ids = {e.get("Id") for e in root.iter(f"{{{COMPAT}}}supportedOS")}
        check(ids == SUPPORTED_OS, "supportedOS: Windows Vista, 7, 8, 8.1, 10/11")
        aware = root.find(f"{{{ASM_V3}}}application/{{{ASM_V3}}}windowsSettings/{{{WINDOWS_SETTINGS}}}dpiAware")
        check(aware is not None and aware.text.strip().lower() == "true", "system DPI awareness")
        controls = [e.attrib for e in root.findall(f"{{{ASM_V1}}}dependency/{{{ASM_V1}}}dependentAssembly/"
                                                   f"{{{ASM_V1}}}assemblyIdentity")]
        check(controls == [{"type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
                            "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"}],
              "a dependency on version 6 of the common controls")

if problems:
    print(f"{len(problems)} problem(s)")
    sys.exit(1)
