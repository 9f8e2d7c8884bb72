#!/usr/bin/python3
# Writes quad_start.txt: the register writes of the four-channel decoder's
# start sequence, one "42 <page> <register> <value>" line each (hex), as the
# I2C stand-in logs them. Run once from this folder:
#   /usr/bin/python3 mkquadstart.py > quad_start.txt
# The tables are kept here apart from the C++ ones, so the test compares two
# copies.


def hexes(text):
    return [int(b, 16) for b in text.split()]


COMMON = hexes("00 88 20 D0 06 20 28 80 80 80 80 82 06 00 11")
SCALER = hexes("01 7F FF 7F FF 00 FF FF FF FF 31 00 D0 00 20 28")
FIRST21 = hexes("00 77 77 45 A0 D0 2F 64 80 80 82 82 30 0F 05 00 00 80 06 00 00")
SECOND21 = hexes("88 88 00 00 10 32 54 76 98 BA DC FE 00 00 88 88 88 54 00 00 00")
TABLE11 = hexes("00 00 00 00 00 00 F0 FF 01 3C 4F")
QUAD = hexes("00 5A 00 48 5A B1 00 48 00 5A 48 90 5A B1 48 90")
PICTURE = hexes("78 B4 30 60 00 3C 60 90 3C 78 60 90 78 B4 60 90")
ENCODER = hexes("77 88 88 01 80 98 00 8C 20 4C AA 00 40 40 00 00")
XTAB = hexes(
    "02 00 00 00 84 00 00 00 00 00 D7 23 2D 1E A7 80 02 00 00 02 00 10 00 81 "
    "02 00 01 02 00 11 00 82 02 00 02 02 00 12 00 83 02 00 03 02 00 13 00")
YTAB = hexes(
    "28 00 10 A0 00 00 00 03 00 00 00 00 00 00 00 A7 80 02 00 81 02 00 82 02 "
    "00 83 02 00 00 E4 00 00 00 03 00 00 00 00 02 00 FF FF FF FF F0 00 89 84 "
    "DF 00 91 07 EB 10 A8 00 91 E7 80 00") + [0] * 20

assert (len(COMMON), len(SCALER), len(FIRST21), len(SECOND21), len(TABLE11)) == (15, 16, 21, 21, 11)
assert (len(QUAD), len(PICTURE), len(ENCODER), len(XTAB), len(YTAB)) == (16, 16, 16, 47, 80)

writes = []


def w(page, reg, value):
    writes.append((page, reg, value))


def table(page, first, data):
    for i, v in enumerate(data):
        w(page, first + i, v)


for i in range(4):
    b = 16 * i
    table(0, b, COMMON)
    w(0, b + 12, (64 * i + 6) & 0xC6)
    table(0, 0x80 + b, SCALER)
    w(0, 0x80 + b, (64 * i) | 1)
table(0, 0x40, FIRST21)
table(0, 0x60, SECOND21)
table(0, 0xC0, TABLE11)

table(1, 0x01, XTAB)
table(1, 0x50, YTAB)
table(1, 0x30, QUAD)
table(1, 0x40, PICTURE)
table(1, 0xA0, ENCODER)
w(1, 0x00, 0x80)
for i in range(4):
    w(1, 0x59, i)
    w(1, 0x5A, i | 0x80)

for reg, value in ((0x01, 8), (0x07, 128), (0x08, 72), (0x09, 32), (0x0A, 224)):
    for i in range(4):
        w(0, reg + 16 * i, value)
for i in range(4):
    w(0, 0x80 + 16 * i, 64 * i)

for i, reg in enumerate((0x10, 0x18, 0x20, 0x28)):
    w(1, reg, 0x80 + i)

for page, reg, value in writes:
    print("42 %02x %02x %02x" % (page, reg, value))
