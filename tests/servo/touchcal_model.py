#!/usr/bin/python3
"""Exact model of the stored touch calibration record.

stdin: "w h", five lines of 15 numbers (x y pressure of five samples: the
touches at (20, 20), (w-20, h-20), (w-20, 20), (20, h-20), (w-20, h-20)),
then the four old bytes 40..43. stdout: the 44 record bytes in hex.
"""
import sys
from fractions import Fraction


def tdiv(a, b):
    """Integer division truncating toward zero, as C does."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def wrap16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


def average(samples, scale=None):
    sx = sy = 0
    for x, y, _ in samples:
        if scale:
            x, y = scale(x, y)
        sx, sy = wrap16(sx + x), wrap16(sy + y)
    return tdiv(sx, len(samples)), tdiv(sy, len(samples))


def pressure(samples):
    return sum(p for _, _, p in samples[1:]) // (len(samples) - 1)


def solve(rows, rhs):
    """Exact solution of a 3x3 system (Cramer's rule over fractions)."""
    def det(m):
        return (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1])
                - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
                + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]))
    d = det(rows)
    out = []
    for c in range(3):
        m = [list(r) for r in rows]
        for i in range(3):
            m[i][c] = rhs[i]
        out.append(Fraction(det(m), d))
    return out, d


def main():
    data = sys.stdin.read().split()
    w, h = int(data[0]), int(data[1])
    nums = [int(v) for v in data[2:2 + 75]]
    old = [int(v) for v in data[77:81]]
    presses = [[tuple(nums[15 * i + 3 * j:15 * i + 3 * j + 3]) for j in range(5)] for i in range(5)]

    a, b = average(presses[0]), average(presses[1])
    half_x = tdiv(tdiv((a[0] - b[0]) * w, w - 40), 2)
    half_y = tdiv(tdiv((a[1] - b[1]) * h, h - 40), 2)
    cx, cy = tdiv(a[0] + b[0], 2), tdiv(a[1] + b[1], 2)
    e1 = (cx + half_x, cy + half_y)
    e2 = (cx - half_x, cy - half_y)

    def scale(x, y):
        return (tdiv((x - e1[0]) * w, e2[0] - e1[0]), tdiv((y - e1[1]) * h, e2[1] - e1[1]))

    dsp = [(w - 20, 20), (20, h - 20), (w - 20, h - 20)]
    scr = [average(p, scale) for p in presses[2:]]
    rows = [(x, y, 1) for x, y in scr]
    (an, bn, cn), d0 = solve(rows, [p[0] for p in dsp])
    (dn, en, fn), _ = solve(rows, [p[1] for p in dsp])
    # The stored divider is the determinant of the raw points' differences.
    (x0, y0), (x1, y1), (x2, y2) = scr
    div = (x0 - x2) * (y1 - y2) - (x1 - x2) * (y0 - y2)
    assert abs(div) == abs(d0)
    coeffs = [c * div for c in (an, bn, cn, dn, en, fn)]
    assert all(c.denominator == 1 for c in coeffs)
    matrix = [int(c) for c in coeffs] + [div]

    rec = bytearray()
    for v in (*e1, *e2):
        rec += (v & 0xFFFF).to_bytes(2, "little")
    for v in matrix:
        rec += (v & 0xFFFFFFFF).to_bytes(4, "little")
    rec += sum(rec).to_bytes(4, "little")
    p = sum(pressure(s) for s in presses) // 2
    if p > 1800:
        p = min(p, 0xFFFF)
        rec += bytes([1, p & 0xFF, p >> 8, (1 + (p & 0xFF) + (p >> 8)) & 0xFF])
    else:
        rec += bytes(old)
    print(rec.hex())


main()
