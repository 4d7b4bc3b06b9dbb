#!/usr/bin/env python3
"""Writes each PNG named again with its picture deflated at level 9 (the
driver's writer stores it uncompressed). Already squeezed files come out
byte for byte the same."""
import struct
import sys
import zlib


def chunks(data):
    pos = 8
    while pos < len(data):
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        yield data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        pos += 12 + n


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def squeeze(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG")
    parts = list(chunks(data))
    idat = zlib.decompress(b"".join(body for kind, body in parts if kind == b"IDAT"))
    out = [data[:8]]
    for kind, body in parts:
        if kind == b"IDAT":
            if idat is not None:
                out.append(chunk(b"IDAT", zlib.compress(idat, 9)))
                idat = None
        else:
            out.append(chunk(kind, body))
    with open(path, "wb") as f:
        f.write(b"".join(out))


for p in sys.argv[1:]:
    squeeze(p)
