#!/usr/bin/python3
"""Prints the numeric entry's cases and their expected results.

Each "legal" line is a numeric format, a register size, an entered text and
the result of the legality check with the raw value written (decimal for
the fixed-point arithmetic and the scaling, rounded half away from zero;
struct for the IEEE bytes). Each "limits" line is a format and the texts and
values its published limits take. The host test builds each entry and
compares.
Run: /usr/bin/python3 entry_cases.py
"""
import struct
from decimal import ROUND_DOWN, ROUND_HALF_UP, Decimal, getcontext

getcontext().prec = 100
SMAX = {1: 127, 2: 32767, 4: 2**31 - 1}
SMIN = {1: -128, 2: -32768, 4: -2**31}
UMAX = {1: 255, 2: 65535, 4: 2**32 - 1}


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def u32(v):
    return v & 0xFFFFFFFF


def legal(t, scaling, i, f, p, size, text):
    """(result, raw low word, raw high word)."""
    if t in (0, 1):
        x = Decimal(text)
        if not scaling:
            v = int((x * 10**f).to_integral_value(rounding=ROUND_DOWN))
            if t == 0:
                if v > min(p[0], SMAX[size]):
                    return -2, 0, 0
                if v < max(p[1], SMIN[size]):
                    return -3, 0, 0
            else:
                pu = [u32(int(q)) for q in p]
                if v > pu[0] or v > UMAX[size]:
                    return -2, 0, 0
                if v < pu[1]:
                    return -3, 0, 0
            return 1, u32(v), 0
        if x > p[2]:
            return -2, 0, 0
        if x < p[3]:
            return -3, 0, 0
        if p[2] == p[3]:
            return -2, 0, 0
        y = Decimal(p[1]) + (x - p[3]) * (p[0] - p[1]) / (Decimal(p[2]) - p[3])
        return 1, u32(int(y.quantize(Decimal(1), rounding=ROUND_HALF_UP))), 0
    if t == 5:
        x = f32(float(text))
        e = f32(1.0 / 10**(f + 1))
        if f32(x - f32(p[0])) > e:
            return -2, 0, 0
        if f32(f32(p[1]) - x) > e:
            return -3, 0, 0
        return 1, struct.unpack('<I', struct.pack('<f', x))[0], 0
    if t == 6:
        x = float(text)
        if x - f32(p[0]) > f32(1.0 / 10**(f + 1)):
            return -2, 0, 0
        lo, hi = struct.unpack('<II', struct.pack('<d', x))
        return 1, lo, hi
    raise ValueError(t)


CASES = [
    # type scaling I F P1..P4 size text
    (0, 0, 3, 1, (100, -100, 0, 0), 2, '9.5'),
    (0, 0, 3, 1, (100, -100, 0, 0), 2, '12'),
    (0, 0, 3, 1, (100, -100, 0, 0), 2, '-10.1'),
    (0, 0, 3, 2, (1000, -1000, 0, 0), 2, '1.5'),
    (0, 0, 3, 0, (1000, -1000, 0, 0), 1, '128'),
    (0, 0, 3, 0, (1000, -1000, 0, 0), 1, '-128'),
    (1, 0, 5, 0, (100000, 0, 0, 0), 2, '65536'),
    (1, 0, 5, 0, (100000, 0, 0, 0), 4, '65536'),
    (1, 1, 5, 0, (4095, 0, 100, 0), 2, '50'),
    (0, 1, 5, 0, (4095, -4095, 100, -100), 2, '-33'),
    (0, 1, 5, 0, (1000, 0, 100, 0), 2, '101'),
    (5, 0, 3, 2, (9.9995, 0, 0, 0), 4, '10.00'),
    (5, 0, 3, 2, (9.9995, 0, 0, 0), 4, '10.01'),
    (5, 0, 3, 2, (9.9995, 0, 0, 0), 4, '0.1'),
    (6, 0, 3, 1, (100, 0, 0, 0), 8, '1.5'),
    (6, 0, 3, 1, (100, 0, 0, 0), 8, '99.95'),
]


def fixed(v, d, signed=True):
    if d <= 0:
        return str(v)
    q = 10**d
    a = abs(v)
    ip = int(Decimal(v) / q) if v >= 0 else -int(Decimal(-v) / q)
    s = '-' if v < 0 and ip == 0 else ''
    return '%s%d.%0*d' % (s, ip, d, a % q)


def whole(v, f):
    q = 10**f
    w = (abs(v) + q // 2) // q
    return -w if v < 0 else w


LIMITS = [
    # type I F P1 P2: texts and values of the published limits
    (0, 3, 1, -5, -100),
    (0, 3, 2, 12345, 7),
    (5, 5, 2, 9.9995, -1.25),
]


def main():
    for t, sc, i, f, p, size, text in CASES:
        r, lo, hi = legal(t, sc, i, f, p, size, text)
        print('legal %d %d %d %d %s %d %s %d 0x%08x 0x%08x' % (
            t, sc, i, f, ' '.join(repr(float(q)) for q in p), size, text, r, lo, hi))
    for t, i, f, hi, lo in LIMITS:
        if t == 0:
            texts = (fixed(hi, f), fixed(lo, f))
            vals = (whole(hi, f), whole(lo, f))
        else:
            fmt = '%%%d.%df' % (i, f)
            texts = (fmt % f32(hi), fmt % f32(lo))
            vals = (int(f32(hi) + 0.5), int(f32(lo) + 0.5))
        print('limits %d %d %d %r %r %s %s %d %d' % (t, i, f, float(hi), float(lo), texts[0], texts[1], vals[0], vals[1]))


main()
