#!/usr/bin/python3
"""Exact three-point calibration: solves each case's affine map with
fractions (Gaussian elimination, not the closed form under test).

Input lines: xd0 yd0 xd1 yd1 xd2 yd2 x0 y0 x1 y1 x2 y2 [px py]...
(screen points, raw points, raw points to map).
Output per line: "collinear", "overflow", or
"A B C D E F divider mx my ..." with the coefficients scaled by the raw
determinant and each extra point mapped (truncated towards zero, held to
16 bits).
"""
import sys
from fractions import Fraction

I32 = (-2**31, 2**31 - 1)


def solve(rows, rhs):
    """Solves rows * v = rhs exactly; returns (v, determinant) or None."""
    n = len(rows)
    a = [[Fraction(x) for x in r] + [Fraction(b)] for r, b in zip(rows, rhs)]
    det = Fraction(1)
    for col in range(n):
        pivot = next((r for r in range(col, n) if a[r][col] != 0), None)
        if pivot is None:
            return None
        if pivot != col:
            a[col], a[pivot] = a[pivot], a[col]
            det = -det
        det *= a[col][col]
        for r in range(n):
            if r != col and a[r][col] != 0:
                f = a[r][col] / a[col][col]
                a[r] = [x - f * y for x, y in zip(a[r], a[col])]
    return [a[i][n] / a[i][i] for i in range(n)], det


def trunc16(q):
    v = q.numerator // q.denominator if q >= 0 else -((-q.numerator) // q.denominator)
    return max(-32768, min(32767, v))


def case(nums):
    scr = [(nums[0], nums[1]), (nums[2], nums[3]), (nums[4], nums[5])]
    raw = [(nums[6], nums[7]), (nums[8], nums[9]), (nums[10], nums[11])]
    pts = list(zip(nums[12::2], nums[13::2]))
    rows = [[x, y, 1] for x, y in raw]
    sx = solve(rows, [p[0] for p in scr])
    sy = solve(rows, [p[1] for p in scr])
    if sx is None:
        return "collinear"
    (a, b, c), det = sx
    (d, e, f), _ = sy
    scaled = [v * det for v in (a, b, c, d, e, f)] + [det]
    assert all(v.denominator == 1 for v in scaled)
    ints = [int(v) for v in scaled]
    if any(v < I32[0] or v > I32[1] for v in ints):
        return "overflow"
    out = ints[:]
    for x, y in pts:
        out += [trunc16(a * x + b * y + c), trunc16(d * x + e * y + f)]
    return " ".join(str(v) for v in out)


def main():
    with open(sys.argv[1]) as src:
        for line in src:
            if line.strip():
                print(case([int(t) for t in line.split()]))


if __name__ == "__main__":
    main()
