#!/usr/bin/python3
# Paints the gradient brush spans of a case list with exact integers and
# compares the result with the PNGs the drawing code wrote.
#
#   gradient_colours.py DIR      DIR/cases.txt names the pictures (in DIR)
#
# cases.txt: "case FILE DEPTH STYLE SHAPE COLOUR1 COLOUR2 X1 Y1 X2 Y2", then
# "span Y X N" lines painted in order onto a picture cleared to 0. 16-bit
# pictures are RGB565 widened to 8-bit RGB; 8-bit ones grey. Prints one
# line per differing picture and exits 1 when any differs.
import math
import os
import sys

from PIL import Image


def tdiv(a, b):
    """Integer division truncating toward zero (b != 0)."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def channels(v, depth):
    """Blue, green, red as 8-bit numbers (depth 16), else the low byte."""
    if depth == 16:
        return [(v << 3) & 0xF8, (v >> 3) & 0xFC, (v >> 8) & 0xF8]
    return [v & 0xFF]


def pack(ch, depth):
    if depth == 16:
        return ((ch[2] & 0xF8) << 8) | ((ch[1] & 0xFC) << 3) | ((ch[0] & 0xFF) >> 3)
    return ch[0] & 0xFF


def scale_colour(frm, to, num, den, depth):
    """The colour num/den of the way from frm to to; den 0 gives frm."""
    if den == 0:
        return frm
    a, b = channels(frm, depth), channels(to, depth)
    return pack([a[i] + tdiv(num * (b[i] - a[i]) + tdiv(den, 2), den) for i in range(len(a))], depth)


def colour_step(frm, to, n, depth):
    a, b = channels(frm, depth), channels(to, depth)
    return [tdiv((b[i] - a[i]) << 16, n) for i in range(len(a))]


def start_colours(style, c1, c2):
    if style <= 265:
        first = style % 2 == 0
    elif style <= 271:
        first = style % 2 == 1
    elif style <= 275:
        first = True
    else:
        first = style == 276
    return (c1, c2) if first else (c2, c1)


def span_colours(case, y, x, cols, count):
    """Colours of columns x .. x + cols - 1 of a span of count pixels from x;
    None for a span that paints nothing."""
    depth, style, shape = case["depth"], case["style"], case["shape"]
    x1, y1, x2, y2 = case["ref"]
    w, h = x2 - x1 + 1, y2 - y1 + 1
    u0, v = x - x1, y - y1
    frm, to = start_colours(style, case["c1"], case["c2"])

    def sc(t, den):
        return scale_colour(frm, to, t, den, depth)

    xs = range(x, x + cols)
    if style in (256, 257):
        return [sc(v, h)] * cols
    if style in (258, 259):
        return [sc(min(v, h - 1 - v), tdiv(h, 2))] * cols
    if style <= 263:
        mirrored = style >= 262
        den = tdiv(w, 2) if mirrored else w
        if den == 0:
            return [frm] * cols
        colour = sc(min(u0, x2 - x) if mirrored else u0, den)
        step = colour_step(frm, to, den, depth)
        lo = [min(p, q) for p, q in zip(channels(frm, depth), channels(to, depth))]
        hi = [max(p, q) for p, q in zip(channels(frm, depth), channels(to, depth))]
        acc = [c << 16 for c in channels(colour, depth)]
        centre = tdiv(x1 + x2, 2)
        out = [colour]
        for col in xs[1:]:
            sign = 1 if not mirrored or col <= centre else -1
            ch = []
            for i in range(len(acc)):
                acc[i] += sign * step[i]
                ch.append(min(max(tdiv(acc[i] + 0x8000, 0x10000), lo[i]), hi[i]))
            out.append(pack(ch, depth))
        return out
    if style <= 271:
        out = []
        for col in xs:
            u = col - x1
            if style in (264, 265):
                out.append(sc(h * u + w * v, 2 * w * h))
            elif style in (266, 267):
                out.append(sc(abs(h * u + w * v - w * h), w * h))
            elif style in (268, 269):
                out.append(sc(abs(h * u - w * v + w * h), 2 * w * h))
            else:
                out.append(sc(abs(h * u - w * v), w * h))
        return out
    if style <= 275:
        if h == 0:
            return [frm] * cols
        d = v if style in (272, 274) else y2 - y
        k = tdiv(w * d + tdiv(h, 2), h)
        m = min(max(k - u0 + 1, 0), count)
        out = []
        for j, col in enumerate(xs):
            if style in (272, 275):
                out.append(sc(d, h) if j < m else sc(col - x1, w))
            else:
                out.append(sc(x2 - col, w) if j < m else sc((y2 - y1) - d, h))
        return out
    cx, cy = tdiv(x1 + x2, 2), tdiv(y1 + y2, 2)
    dy = abs(y - cy)
    if shape == 1:
        out = []
        for col in xs:
            dx = abs(col - cx)
            out.append(sc(2 * dx, w) if w * dy <= h * dx else sc(2 * dy, h))
        return out
    if shape != 0:
        return None
    a2, b2 = tdiv(w * w, 4), tdiv(h * h, 4)
    if a2 >= b2:
        if b2 == 0:
            return [frm] * cols
        kx, ky, r = tdiv(a2 + tdiv(h * h, 8), b2), 1, tdiv(w, 2)
    else:
        if a2 == 0:
            return [frm] * cols
        kx, ky, r = 1, tdiv(b2 + tdiv(w * w, 8), a2), tdiv(h, 2)
    return [sc(min(math.isqrt(kx * dy * dy + ky * (col - cx) ** 2), r), r) for col in xs]


def paint(case, width, height):
    px = [[0] * width for _ in range(height)]
    for y, x, n in case["spans"]:
        if x < 0:
            n += x
            x = 0
        if n < 1 or y < 0 or y >= height or x >= width:
            continue
        cols = min(n, width - x)
        colours = span_colours(case, y, x, cols, n)
        if colours is not None:
            # The picture keeps the low byte or the low 16 bits of a colour word.
            mask = 0xFFFF if case["depth"] == 16 else 0xFF
            px[y][x:x + cols] = [c & mask for c in colours]
    return px


def read_picture(path, depth):
    im = Image.open(path)
    w, h = im.size
    if depth == 16:
        data = im.convert("RGB").load()
        rows = [[((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3) for r, g, b in (data[x, y] for x in range(w))]
                for y in range(h)]
    else:
        data = im.convert("L").load()
        rows = [[data[x, y] for x in range(w)] for y in range(h)]
    return w, h, rows


def read_cases(path):
    cases = []
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "case":
                n = [int(t) for t in words[2:]]
                cases.append({"file": words[1], "depth": n[0], "style": n[1], "shape": n[2], "c1": n[3],
                              "c2": n[4], "ref": tuple(n[5:9]), "spans": []})
            elif words[0] == "span":
                cases[-1]["spans"].append(tuple(int(t) for t in words[1:4]))
    return cases


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: gradient_colours.py DIR\n")
        return 2
    cases = read_cases(os.path.join(sys.argv[1], "cases.txt"))
    bad = 0
    for case in cases:
        w, h, got = read_picture(os.path.join(sys.argv[1], case["file"]), case["depth"])
        want = paint(case, w, h)
        wrong = [(x, y) for y in range(h) for x in range(w) if got[y][x] != want[y][x]]
        if wrong:
            bad += 1
            x, y = wrong[0]
            print("%s: %d pixels differ, first (%d, %d): 0x%x, want 0x%x" %
                  (case["file"], len(wrong), x, y, got[y][x], want[y][x]))
    print("%d of %d pictures differ" % (bad, len(cases)))
    return 1 if bad or not cases else 0


if __name__ == "__main__":
    sys.exit(main())
