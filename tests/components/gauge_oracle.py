#!/usr/bin/python3
"""Expected gauge labels, written independently of the C++ code from the
label rules: straight scale label i of N over (a, b) and its text with d
fraction digits; the dial's band angles, label angles, texts and boxes,
needle tips and needle polygons. Writes gauge_oracle.txt beside this script
(or to argv[1])."""
import sys
import os
import struct

POWER10_X = [10 ** e for e in range(10)] + [1] * 6


def text(v, d):
    if d <= 0:
        return str(v)
    d = min(d, 15)
    p = POWER10_X[d]
    m = abs(v)
    return ("-" if v < 0 else "") + str(m // p) + "." + str(m % p).zfill(d)


def straight(a, b, n):
    if n <= 0:
        return []
    j = max(n - 1, 1)
    out = []
    for i in range(n):
        k = i if a > b else j - i
        out.append(min(a, b) + (abs(a - b) * k + j // 2) // j)
    return out


I32_MIN, I32_MAX = -2 ** 31, 2 ** 31 - 1
CASES = [
    (0, 100, 5, 0), (100, 0, 5, 0), (0, 100, 1, 0), (100, 0, 1, 0), (0, 100, 0, 0), (0, 100, -3, 0),
    (50, 50, 4, 0), (-150, -5, 2, 2), (-5, -150, 2, 2), (0, 12345, 3, 12), (0, 12345, 3, 20),
    (0, -12345, 3, 99), (I32_MIN, I32_MAX, 5, 0), (I32_MAX, I32_MIN, 3, 3), (I32_MIN, I32_MIN, 2, 1),
    (0, 1000, 11, 1), (7, 3, 4, 0), (-7, 3, 3, 0), (0, 1, 7, 0),
]


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


PI = f32(3.1415930)


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def fold(deg):
    r = (deg + 3600) % 360
    a = r
    if r > 180:
        r -= 180
    if r > 90:
        r = 180 - r
    return a, f32(f32(f32(r) * PI) / f32(180.0))


def powers(x):
    p = [f32(1.0), x]
    for _ in range(6):
        p.append(f32(p[-1] * x))
    return p


def vsin(deg):
    a, x = fold(deg)
    p = powers(x)
    s = f32(f32(f32(x - f32(p[3] / 6)) + f32(p[5] / 120)) - f32(p[7] / 5040))
    return int(f32(f32(s * 65536) * (-1.0 if a > 180 else 1.0)))


def vcos(deg):
    a, x = fold(deg)
    p = powers(x)
    c = 1.0 - f32(p[2] / 2) + f32(p[4] / 24) - f32(p[6] / 720)
    return int(c * 65536 * (-1.0 if 91 <= a <= 269 else 1.0))


def rot_trig(deg):
    a, x = fold(deg)
    p = powers(x)
    c = f32(f32(f32(f32(1.0) - f32(p[2] / 2)) + f32(p[4] / 24)) - f32(p[6] / 720))
    s = f32(f32(f32(x - f32(p[3] / 6)) + f32(p[5] / 120)) - f32(p[7] / 5040))
    cc = int(f32(f32(c * 65536) * (-1.0 if 91 <= a <= 269 else 1.0)))
    ss = int(f32(f32(s * 65536) * (-1.0 if a > 180 else 1.0)))
    return cc, ss


def rotate(x, y, deg):
    c, s = rot_trig(deg)
    return tdiv(x * c - y * s + 32768, 65536), tdiv(x * s + y * c + 32768, 65536)


def span(start, end):
    s = end - start
    return 360 if s in (0, 360) else (s + 3600) % 360


def offset(v, mn, mx, sp):
    if v <= mn:
        return 0
    if v >= mx:
        return sp
    return int((v - mn) / (mx - mn) * sp)


def hand_length(w, h, kind, limit):
    ln = (min(w, h) - 1) // 2
    if kind in (3, 5, 7):
        ln += ln // 3
    if limit > 0 and ln >= limit:
        ln = limit
    return ln


def tip(c, theta, ln):
    return (c[0] + tdiv(vcos(theta) * ln + 32768, 65536), c[1] + tdiv(vsin(theta) * ln + 32768, 65536))


def needle_points(w, h, start, end, mn, mx, v, kind, nw, style, limit):
    ln = hand_length(w, h, kind, limit)
    theta = start % 360 + offset(v, mn, mx, span(start, end))
    c = ((w - 1) // 2, (h - 1) // 2)
    if kind > 7:
        return ln, theta, []
    if kind <= 1:
        t = tip(c, theta, ln)
        if style == 0:
            return ln, theta, [c, t]
        return ln, theta, [c, tip(c, theta - 18, ln // 4), t, tip(c, theta + 18, ln // 4)]
    hw, q, back, fore = nw // 2, nw // 4, -(ln // 4), 3 * ln // 4
    shapes = {
        2: [(0, -hw), (ln, -hw), (ln, hw), (0, hw)],
        3: [(back, -hw), (fore, -hw), (fore, hw), (back, hw)],
        4: [(0, -hw), (ln, 0), (0, hw)],
        5: [(back, -hw), (fore, 0), (back, hw)],
        6: [(0, -q), (ln - nw, -q), (ln - nw, -hw), (ln, 0), (ln - nw, hw), (ln - nw, q), (0, q)],
        7: [(back, -q), (fore - nw, -q), (fore - nw, -hw), (fore, 0), (fore - nw, hw), (fore - nw, q), (back, q)],
    }
    pts = []
    for x, y in shapes[kind]:
        rx, ry = rotate(x, y, theta)
        pts.append((c[0] + rx, c[1] + ry))
    return ln, theta, pts


def dial_labels(start, end, mn, mx, n, d, w, h, main_len, sub_len):
    """Label boxes for text cells 8 x 16: (theta, text, x1, y1, tw, th)."""
    sp = span(start, end)
    if n <= 0 or n - 1 > sp:
        return []
    k = n if sp == 360 else max(n - 1, 1)
    c = ((w - 1) // 2, (h - 1) // 2)
    out = []
    for i in range(n):
        theta = start % 360 + tdiv(i * sp, k)
        t = text(mn + tdiv((mx - mn) * i, k), d)
        tw, th = 8 * len(t), 16
        co, si = vcos(theta), vsin(theta)
        e = tdiv(tdiv(tw * abs(co) + th * abs(si), 2) + 32768, 65536)
        r = max(main_len, sub_len) + e
        px = c[0] + tdiv((w // 2 - r) * co + 32768, 65536)
        py = c[1] + tdiv((h // 2 - r) * si + 32768, 65536)
        out.append((theta, t, px - tw // 2, py - th // 2, tw, th))
    return out


# w h start end min max value type width style limit
NEEDLES = [
    (101, 61, 135, 45, 0, 100, -5, 0, 0, 0, 0), (101, 61, 135, 45, 0, 100, 0, 0, 0, 0, 0),
    (101, 61, 135, 45, 0, 100, 50, 0, 0, 0, 0), (101, 61, 135, 45, 0, 100, 100, 0, 0, 0, 0),
    (101, 61, 135, 45, 0, 100, 150, 0, 0, 0, 0), (101, 61, 135, 45, 0, 100, 37, 1, 0, 1, 0),
    (101, 61, 135, 45, 0, 100, 50, 2, 6, 0, 0), (101, 61, 135, 45, 0, 100, 50, 3, 6, 0, 0),
    (101, 61, 135, 45, 0, 100, 50, 4, 8, 0, 0), (101, 61, 135, 45, 0, 100, 50, 5, 8, 0, 0),
    (101, 61, 135, 45, 0, 100, 50, 6, 7, 0, 0), (101, 61, 135, 45, 0, 100, 50, 7, 7, 0, 0),
    (81, 81, 0, 0, -50, 50, 25, 6, 9, 0, 20), (81, 81, 180, 0, 0, 1000, 333, 3, 5, 0, 0),
    (81, 81, 270, 90, -2147483648, 2147483647, 0, 2, 4, 0, 0), (81, 81, 0, 0, 0, 10, 5, 9, 4, 0, 0),
]
# start end min max low high
BANDS = [
    (135, 45, 0, 100, 0, 100), (135, 45, 0, 100, 20, 80), (135, 45, 0, 100, -5, 150), (0, 0, 0, 360, 90, 270),
    (300, 60, 10, 20, 12, 19), (135, 45, -2147483648, 2147483647, -1073741824, 1073741824),
]
# start end min max N d w h mainLength subLength
LABELS = [
    (135, 45, 0, 100, 6, 0, 101, 101, 8, 4), (0, 0, 0, 360, 4, 0, 101, 101, 8, 4),
    (0, 0, 0, 100, 8, 1, 121, 81, 6, 10), (180, 0, -150, -5, 2, 2, 101, 61, 0, 0),
    (135, 45, -2147483648, 2147483647, 3, 0, 201, 201, 10, 5), (0, 0, 0, 100, 400, 0, 101, 101, 8, 4),
    (90, 91, 0, 10, 3, 0, 101, 101, 8, 4),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "gauge_oracle.txt")
    lines = ["# straight a b N d : labels from label 0"]
    for a, b, n, d in CASES:
        labels = " ".join(text(v, d) for v in straight(a, b, n))
        lines.append("straight %d %d %d %d : %s" % (a, b, n, d, labels))
    lines.append("# needle w h start end min max value type width style limit : L theta : points")
    for c in NEEDLES:
        ln, theta, pts = needle_points(*c)
        lines.append("needle %s : %d %d : %s" % (" ".join(str(v) for v in c), ln, theta,
                                                 " ".join("%d,%d" % p for p in pts)))
    lines.append("# bands start end min max low high : span a(low) a(high)")
    for st, en, mn, mx, lo, hi in BANDS:
        sp = span(st, en)
        lines.append("bands %d %d %d %d %d %d : %d %d %d" % (st, en, mn, mx, lo, hi, sp, offset(lo, mn, mx, sp),
                                                           offset(hi, mn, mx, sp)))
    lines.append("# dial start end min max N d w h mainLength subLength : theta text x1 y1 w h per label (cells 8 x 16)")
    for c in LABELS:
        labels = dial_labels(*c)
        lines.append("dial %s : %s" % (" ".join(str(v) for v in c),
                                       " ".join("%d/%s/%d/%d/%d/%d" % l for l in labels)))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


main()
