#!/usr/bin/python3
"""Reads byte ranges of a recipe map file, written apart from the runtime's
code so that a test can compare the two.

usage: recipe_map_read.py FILE DIRECT POS:LEN ...

Positions below DIRECT are file offsets. From DIRECT on, the file holds a
directory of 1024 little-endian u32 at DIRECT (entry pos >> 22: offset of a
table), tables of 1024 u32 (entry (pos >> 12) & 1023: offset of a 4096-byte
page) and pages; 0 means not allocated and reads as zeros. Prints one line
per range: "POS LEN HEX".
"""
import struct
import sys


def u32(data, off):
    if off + 4 > len(data):
        return 0
    return struct.unpack_from("<I", data, off)[0]


def byte_at(data, direct, pos):
    if pos < direct:
        return data[pos] if pos < len(data) else 0
    table = u32(data, direct + 4 * (pos >> 22))
    if table == 0:
        return 0
    page = u32(data, table + 4 * ((pos >> 12) & 1023))
    if page == 0:
        return 0
    off = page + (pos & 4095)
    return data[off] if off < len(data) else 0


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    direct = int(argv[2], 0)
    for item in argv[3:]:
        pos, n = (int(x, 0) for x in item.split(":"))
        got = bytes(byte_at(data, direct, p) for p in range(pos, pos + n))
        print(pos, n, got.hex())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
