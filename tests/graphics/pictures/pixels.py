#!/usr/bin/python3
# Prints a picture's pixels as Pillow decodes them: "width height" on the
# first line, then one line a row of "r g b" triples (rgb) or of the stored
# values of a one-band picture (raw).
import sys

from PIL import Image


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("rgb", "raw"):
        sys.stderr.write("usage: pixels.py rgb|raw FILE\n")
        return 2
    im = Image.open(sys.argv[2])
    if sys.argv[1] == "rgb":
        im = im.convert("RGB")
    elif len(im.getbands()) != 1:
        sys.stderr.write("not a one-band picture\n")
        return 1
    w, h = im.size
    px = im.load()
    lines = ["%d %d" % (w, h)]
    for y in range(h):
        if sys.argv[1] == "rgb":
            lines.append(" ".join("%d %d %d" % px[x, y] for x in range(w)))
        else:
            lines.append(" ".join(str(px[x, y]) for x in range(w)))
    sys.stdout.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
