#!/usr/bin/env python3
"""A program's icon and version information, read from the file by a reader
of the tests' own (not lumaveil's): the resource tree is walked from the PE
headers, icon group 200 is put together again as an icon file, and the
version resource is parsed block by block.

    read_identity.py PROGRAM [ICON_OUT]

Prints JSON: {"icon": [[width, height, bit count], ...], "version": {"fixed":
{...}, "translations": [[language, code page], ...], "tables": {"LLLLCCCC":
{name: text}}}, "languages": {"icon": L, "version": L}}; ICON_OUT receives the
icon file: its directory, then the images in the group's order.
"""
import json
import struct
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16


def sections(image):
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    assert image[pe:pe + 4] == b"PE\0\0", "no PE signature"
    count, optional_size = struct.unpack_from("<H", image, pe + 6)[0], struct.unpack_from("<H", image, pe + 20)[0]
    optional = pe + 24
    assert struct.unpack_from("<H", image, optional)[0] == 0x10B, "not a 32-bit program"
    rsrc_rva, rsrc_size = struct.unpack_from("<II", image, optional + 96 + 8 * 2)
    table = optional + optional_size
    result = []
    for i in range(count):
        vsize, vaddr, rsize, roffset = struct.unpack_from("<IIII", image, table + 40 * i + 8)
        result.append((vaddr, max(vsize, rsize), roffset, rsize))
    return result, rsrc_rva, rsrc_size


def file_offset(secs, rva):
    for vaddr, vsize, roffset, rsize in secs:
        if vaddr <= rva < vaddr + rsize:
            return roffset + rva - vaddr
    raise ValueError("address %#x is in no section's file bytes" % rva)


def resources(image):
    """{(type, name, language): bytes}; type and name are numbers or texts."""
    secs, rva, _ = sections(image)
    base = file_offset(secs, rva)
    found = {}

    def key(field):
        if field & 0x80000000:
            at = base + (field & 0x7FFFFFFF)
            length = struct.unpack_from("<H", image, at)[0]
            return image[at + 2:at + 2 + 2 * length].decode("utf-16-le")
        return field

    def walk(offset, path):
        named, ids = struct.unpack_from("<HH", image, base + offset + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", image, base + offset + 16 + 8 * i)
            here = path + [key(name)]
            if target & 0x80000000:
                walk(target & 0x7FFFFFFF, here)
            else:
                data_rva, size = struct.unpack_from("<II", image, base + target)
                at = file_offset(secs, data_rva)
                found[tuple(here)] = image[at:at + size]

    walk(0, [])
    return found


def icon_file(found):
    """Icon group 200 as an icon file, and the group's language."""
    (language, group), = [(k[2], v) for k, v in found.items() if k[0] == RT_GROUP_ICON and k[1] == 200]
    reserved, kind, count = struct.unpack_from("<HHH", group, 0)
    assert (reserved, kind) == (0, 1), "not an icon group"
    entries, images = [], []
    for i in range(count):
        width, height, colours, zero, planes, bits, size, number = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        data = found[(RT_ICON, number, language)]
        assert len(data) == size, "group entry %d gives %d bytes, image %d has %d" % (i, size, number, len(data))
        entries.append((width, height, colours, zero, planes, bits, size))
        images.append(data)
    out = struct.pack("<HHH", 0, 1, count)
    offset = 6 + 16 * count
    for entry, data in zip(entries, images):
        out += struct.pack("<BBBBHHII", *entry, offset)
        offset += len(data)
    sizes = [[e[0] or 256, e[1] or 256, e[5]] for e in entries]
    return out + b"".join(images), sizes, language


def block(data, at):
    """One version block: (key, value bytes, value type, children, end)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    p = at + 6
    key_end = p
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[p:key_end].decode("utf-16-le")
    p = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if kind == 1 else value_length
    value = data[p:p + value_bytes]
    p += value_bytes
    children = []
    while True:
        p = (p + 3) & ~3
        if p >= end:
            break
        child = block(data, p)
        children.append(child)
        p = child[4]
    return key, value, kind, children, end


def version(found):
    """The version resource's numbers and texts and its language; (None, None)
    when the program has none."""
    resources = [(k[2], v) for k, v in found.items() if k[0] == RT_VERSION]
    if not resources:
        return None, None
    (language, data), = resources
    key, value, _, children, end = block(data, 0)
    assert key == "VS_VERSION_INFO" and end == len(data), "not a version resource"
    fields = struct.unpack("<13I", value)
    assert fields[0] == 0xFEEF04BD, "no fixed information"

    def numbers(high, low):
        return [high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF]

    result = {"fixed": {"file": numbers(fields[2], fields[3]), "product": numbers(fields[4], fields[5]),
                        "flags": fields[7], "os": fields[8], "type": fields[9], "date": [fields[11], fields[12]]},
              "translations": [], "tables": {}}
    for name, _, _, tables, _ in children:
        if name == "StringFileInfo":
            for table_key, _, _, strings, _ in tables:
                result["tables"][table_key] = {
                    s[0]: s[1].decode("utf-16-le").rstrip("\0") for s in strings}
        elif name == "VarFileInfo":
            for var_key, var_value, _, _, _ in tables:
                if var_key == "Translation":
                    result["translations"] += [list(struct.unpack_from("<HH", var_value, i))
                                               for i in range(0, len(var_value), 4)]
    return result, language


def main():
    image = open(sys.argv[1], "rb").read()
    found = resources(image)
    icon, sizes, icon_language = icon_file(found)
    if len(sys.argv) > 2:
        open(sys.argv[2], "wb").write(icon)
    info, version_language = version(found)
    print(json.dumps({"icon": sizes, "version": info,
                      "languages": {"icon": icon_language, "version": version_language}}, ensure_ascii=False))


main()
