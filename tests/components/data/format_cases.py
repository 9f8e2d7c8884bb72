#!/usr/bin/python3
"""Writes format_cases.txt: the numeric format cases and their texts.

Each case is formatted here from the rules of the numeric format, with
Python's %-formatting for the texts, struct for the raw bytes and the single
precision steps, and decimal as a second opinion on every fixed-point text
(ties of the binary value round to even, as glibc's "%f" does).
Run: /usr/bin/python3 format_cases.py > format_cases.txt
"""
import math
import struct
import sys
from decimal import ROUND_HALF_EVEN, Decimal, getcontext

INT_MIN, INT_MAX, UINT_MAX = -2**31, 2**31 - 1, 2**32 - 1
getcontext().prec = 1000


class Fail(Exception):
    pass


def f32(v):
    try:
        return struct.unpack('<f', struct.pack('<f', v))[0]
    except OverflowError:
        raise Fail()


def raw_bytes(kind, reg, value):
    """The register's bytes of value, zero beyond reg bytes, 8 in all."""
    if kind == 5:
        b = struct.pack('<f', value)
    elif kind == 6:
        b = struct.pack('<d', value)
    else:
        b = struct.pack('<I', value & 0xFFFFFFFF)
    b = b[:reg]
    return b + bytes(8 - len(b))


def fixed(x, width, frac):
    t = '%*.*f' % (width, frac, x)
    d = Decimal(x).quantize(Decimal(1).scaleb(-frac), rounding=ROUND_HALF_EVEN)
    assert t == format(d, 'f').rjust(width), (x, t)
    return t


def pow10(n):
    return float(10**n)


def params(case, unsigned):
    p = case['p']
    if case['type'] in (5, 6) and case['ver'] > 23:
        return [f32(float(v)) for v in p]
    if unsigned:
        return [float(int(v) & 0xFFFFFFFF) for v in p]
    return [float(int(v)) for v in p]


def scale_int(v, p, max_dec, min_dec):
    if p[0] == p[1]:
        raise Fail()
    m = max(max_dec, min_dec)
    k_high, k_low, k_all = pow10(m - max_dec), pow10(m - min_dec), pow10(m)
    s = (p[3] * k_low + (v - p[1]) * (p[2] * k_high - p[3] * k_low) / (p[0] - p[1])) / k_all
    if not math.isfinite(s):
        raise Fail()
    return s


def scale_real(v, p):
    if p[0] == p[1]:
        raise Fail()
    s = p[3] + (v - p[1]) * (p[2] - p[3]) / (p[0] - p[1])
    if not math.isfinite(s):
        raise Fail()
    return s


def text_of(c, raw):
    """The len characters (NUL as chr(0)) of a case, or Fail."""
    kind, n, idig, fdig = c['type'], c['len'], c['I'], c['F']
    w0, w1 = struct.unpack('<II', raw)
    if kind == 4:
        return '*' * n
    if kind == 0:
        v = w0 - 2**32 if w0 > INT_MAX else w0
        if c['reg'] == 2:
            v = (w0 & 0xFFFF) - (0x10000 if w0 & 0x8000 else 0)
        if not c['scale']:
            if len(str(abs(v))) + (v < 0) > idig + fdig:
                raise Fail()
            t = '%d' % v if fdig == 0 else fixed(v / pow10(fdig), idig, fdig)
        else:
            s = scale_int(float(v), params(c, False), c['maxDec'], c['minDec'])
            r = math.trunc(s)
            if r < INT_MIN or r > INT_MAX or len(str(abs(r))) + (s < 0) > idig:
                raise Fail()
            t = fixed(s, idig, fdig)
        if len(t) > n:
            raise Fail()
    elif kind == 1:
        v = w0 & 0xFFFF if c['reg'] == 2 else w0
        if not c['scale']:
            if len(str(v)) > idig + fdig:
                raise Fail()
            t = '%u' % v if fdig == 0 else fixed(v / pow10(fdig), idig, fdig)
        else:
            s = scale_int(float(v), params(c, True), c['maxDec'], c['minDec'])
            r = abs(math.trunc(s))
            if r > UINT_MAX or len(str(r)) > idig:
                raise Fail()
            t = fixed(s, idig, fdig)
        if len(t) > n:
            raise Fail()
    elif kind in (2, 3):
        v = w0
        if c['scale']:
            r = math.trunc(scale_int(float(v), params(c, True), c['maxDec'], c['minDec']))
            if r < 0 or r > UINT_MAX:
                raise Fail()
            v = r
        if kind == 3:
            t = ''.join('1' if b < 32 and v >> b & 1 else '0' for b in range(n - 1, -1, -1))
        else:
            t = '%X' % v
            if len(t) > n:
                raise Fail()
    elif kind in (5, 6):
        f = struct.unpack('<f', raw[:4])[0] if kind == 5 else struct.unpack('<d', raw)[0]
        if c['scale']:
            s = scale_real(f, params(c, False))
            f = f32(s) if kind == 5 else s
        if not math.isfinite(f):
            raise Fail()
        t = fixed(f, idig, fdig)
        k = t.index('.') if '.' in t else len(t)
        if k > idig:
            raise Fail()
        t = t[:n]
    else:
        return '\0' * n
    return align(t.ljust(n, '\0'), c['align'])


def align(t, mode):
    n = len(t)
    first = next((i for i, ch in enumerate(t) if ch not in ' \0'), None)
    if first is None:
        return t
    if mode in (0, 3):
        return t[first:] + '\0' * first
    if mode not in (1, 2):
        return t
    body = t[first:].split('\0')[0]
    if len(body) < n:
        t = '\0' * (n - len(body)) + body
    if mode == 2:
        minus = '-' in t
        t = ''.join('0' if ch in ' \0-' else ch for ch in t)
        if minus:
            t = '-' + t[1:]
    return t


def case(kind, value, idig, fdig, n=8, reg=4, scale=0, p=(0, 0, 0, 0), max_dec=0, min_dec=0, al=0, ver=26):
    return dict(type=kind, value=value, I=idig, F=fdig, len=n, reg=reg, scale=scale, p=p, maxDec=max_dec,
                minDec=min_dec, align=al, ver=ver)


F32_INF = struct.unpack('<f', b'\x00\x00\x80\x7f')[0]
NAN = float('nan')
CASES = [
    ('0xFFFE in a 2-byte register', case(0, 0xFFFE, 3, 1, reg=2)),
    ('-12 needs 3 places', case(0, -12, 1, 0, reg=2)),
    ('12345 at I 3 F 2', case(1, 12345, 3, 2)),
    ('12345 at I 2 F 2', case(1, 12345, 2, 2)),
    ('binary 5 in 8', case(3, 5, 0, 0)),
    ('hex with zeros in 6', case(2, 0x1A2B, 0, 0, n=6, al=2)),
    ('scaled 50', case(0, 50, 3, 1, scale=1, p=(100, 0, 1000, 0))),
    ('scaled 50 at I 2', case(0, 50, 2, 1, scale=1, p=(100, 0, 1000, 0))),
    ('double, word 0 the low half', case(6, 1234.5678, 4, 2, reg=8)),
    ('double of another value', case(6, -0.001, 2, 4, reg=8)),
    ('sign extension of 0x8000', case(0, 0x8000, 6, 0, reg=2)),
    ('4-byte 0xFFFE is positive', case(0, 0xFFFE, 5, 0)),
    ('zero extension of 0xFFFE', case(1, 0xFFFE, 5, 0, reg=2)),
    ('unsigned top', case(1, 0xFFFFFFFE, 10, 0, n=10)),
    ('int min in 11', case(0, INT_MIN, 11, 0, n=11)),
    ('int min in 10 runs past len', case(0, INT_MIN, 11, 0, n=10)),
    ('signed with fraction', case(0, 12345, 3, 2)),
    ('negative with fraction needs a place', case(0, -12345, 3, 2)),
    ('fraction text longer than len', case(0, 5, 8, 1, n=6)),
    ('maxDec 1, minDec 2', case(0, 500, 3, 1, scale=1, p=(1000, 0, 500, -500), max_dec=1, min_dec=2)),
    ('maxDec 2, minDec 0', case(0, 250, 3, 2, scale=1, p=(1000, 0, 1234, 0), max_dec=2, min_dec=0)),
    ('P1 = P2, signed', case(0, 5, 5, 0, scale=1, p=(5, 5, 100, 0))),
    ('P1 = P2, hexadecimal', case(2, 5, 5, 0, scale=1, p=(7, 7, 100, 0))),
    ('P1 = P2, float', case(5, 1.5, 5, 1, scale=1, p=(2.0, 2.0, 10.0, 0.0))),
    ('scaled past the int range', case(0, 2, 10, 0, n=12, scale=1, p=(1, 0, INT_MAX, INT_MIN))),
    ('scaled just inside', case(0, 1, 10, 0, n=12, scale=1, p=(1, 0, INT_MAX, 0))),
    ('scaled -0.5 needs a sign place', case(0, -5, 1, 1, scale=1, p=(10, 0, 1, 0))),
    ('scaled -0.5 at I 2', case(0, -5, 2, 1, scale=1, p=(10, 0, 1, 0))),
    ('unsigned operands', case(1, 1, 10, 0, n=10, scale=1, p=(1, 0, -1, 0))),
    ('hex scaled below 0', case(2, 0, 8, 0, scale=1, p=(10, 5, 10, 0))),
    ('hex scaled', case(2, 7, 8, 0, scale=1, p=(10, 5, 10, 0))),
    ('hex longer than len', case(2, 0x12345678, 0, 0, n=6)),
    ('binary of 40 places', case(3, 0xFFFFFFFF, 0, 0, n=40)),
    ('binary right of zeros stays', case(3, 6, 0, 0, n=4, al=1)),
    ('binary in 0 places', case(3, 6, 0, 0, n=0)),
    ('password', case(4, 123, 3, 0, n=5, al=2)),
    ('unknown type', case(7, 123, 3, 0, n=4)),
    ('float', case(5, 3.14159, 1, 3, reg=4)),
    ('float without integer places', case(5, 3.14159, 0, 3)),
    ('negative float needs its sign place', case(5, -2.5, 1, 1)),
    ('negative float', case(5, -2.5, 2, 1)),
    ('float scaled by floats', case(5, 2.5, 2, 1, scale=1, p=(10.0, 0.0, 100.0, 0.0))),
    ('float scaled by integers at format 23', case(5, 2.5, 2, 1, scale=1, p=(10, 0, 100, 0), ver=23)),
    ('float scaled past single precision', case(5, 10.0, 60, 0, n=60, scale=1, p=(1.0, 0.0, 3e38, 0.0))),
    ('float infinity', case(5, F32_INF, 9, 1)),
    ('float NaN', case(5, NAN, 9, 1)),
    ('double infinity', case(6, math.inf, 9, 1, reg=8)),
    ('huge double', case(6, 1e300, 10, 2, reg=8)),
    ('huge double in the widest format', case(6, -1.7976931348623157e308, 255, 255, n=64, reg=8)),
    ('255 fraction digits cut to len', case(6, 1.5, 3, 255, reg=8)),
    ('double scaled', case(6, 3.0, 3, 2, reg=8, scale=1, p=(2.0, 0.0, 1.0, 0.0))),
    ('tie 0.125 to even', case(6, 0.125, 1, 2, reg=8)),
    ('tie 0.375 to even', case(6, 0.375, 1, 2, reg=8)),
    ('tie 2.5 to even', case(6, 2.5, 1, 0, reg=8)),
    ('tie 3.5 to even', case(6, 3.5, 1, 0, reg=8)),
    ('1.005 is below its tie', case(6, 1.005, 1, 2, reg=8)),
    ('fraction of an integer', case(0, 125, 1, 3)),
    ('right', case(0, 42, 2, 0, n=6, al=1)),
    ('zeros', case(0, 42, 2, 0, n=6, al=2)),
    ('zeros of a negative value', case(0, -42, 3, 0, n=6, al=2)),
    ('zeros of a negative fraction', case(0, 0xFFFE, 3, 1, n=6, reg=2, al=2)),
    ('left (3)', case(0, 42, 2, 0, n=6, al=3)),
    ('width moved left', case(5, 1.5, 6, 1, n=8)),
    ('width moved right', case(5, 1.5, 6, 1, n=8, al=1)),
    ('width kept by another alignment', case(5, 1.5, 6, 1, n=8, al=4)),
    ('zeros over a width', case(5, -1.5, 6, 1, n=8, al=2)),
    ('integer in 0 places', case(0, 5, 1, 0, n=0)),
]

COLUMNS = 'ver type reg scale P1 P2 P3 P4 I F maxDec minDec align len raw text'


def show(t):
    return '"' + t.replace('\0', '~') + '"'


def main():
    out = sys.stdout
    out.write('# Written by format_cases.py; do not edit. One case a line:\n')
    out.write('# ' + COLUMNS + '\n')
    out.write('# raw: the 8 bytes of the register as read; text: the len characters, ~ for NUL, or fail.\n')
    for name, c in CASES:
        raw = raw_bytes(c['type'], c['reg'], c['value'])
        try:
            text = show(text_of(c, raw))
        except Fail:
            text = 'fail'
        ps = ' '.join(repr(float(v)) if isinstance(v, float) else str(v) for v in c['p'])
        out.write('# %s\n' % name)
        out.write('%d %d %d %d %s %d %d %d %d %d %d %s %s\n' %
                  (c['ver'], c['type'], c['reg'], c['scale'], ps, c['I'], c['F'], c['maxDec'], c['minDec'],
                   c['align'], c['len'], raw.hex(), text))


if __name__ == '__main__':
    main()
