#!/usr/bin/python3
# Writes the picture fixtures of this folder once; they are committed, so
# tests never run this. Pillow writes what it can; the BMP and GIF forms it
# cannot write (4 bits, a 108-byte header, top-down rows, GIFs whose images
# do not cover their screen) are put together here byte by byte.
import os
import struct

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))


def out(name):
    return os.path.join(HERE, name)


def pattern_rgb(w, h):
    im = Image.new("RGB", (w, h))
    for y in range(h):
        for x in range(w):
            # black, white, primaries and mixed values all appear
            im.putpixel((x, y), ((x * 37 + y * 11) % 256 if (x + y) % 5 else 0,
                                 (x * 90) % 256 if (x + y) % 5 else 0,
                                 (y * 70 + x * 3) % 256 if (x + y) % 5 else 0))
    im.putpixel((w - 1, 0), (255, 255, 255))
    return im


# --- BMP --------------------------------------------------------------------

def bmp_bytes(w, h, bits, palette, rows, head_size=40, colours_used=0, top_down=False):
    """rows: packed rows top to bottom, each already padded to 4 bytes."""
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    info = struct.pack("<IiiHHIIiiII", head_size, w, -h if top_down else h, 1, bits, 0,
                       sum(len(r) for r in rows), 2835, 2835, colours_used, 0)
    info += bytes(head_size - len(info))
    data = b"".join(rows if top_down else reversed(rows))
    off = 14 + len(info) + len(pal)
    return b"BM" + struct.pack("<IHHI", off + len(data), 0, 0, off) + info + pal + data


def pad4(b):
    return b + bytes((-len(b)) % 4)


def write_bmps():
    im = Image.new("1", (13, 5))
    for y in range(5):
        for x in range(13):
            im.putpixel((x, y), 255 if (x * 3 + y) % 4 < 2 else 0)
    im.save(out("bmp1.bmp"))

    # 4 bits, 7 x 3: every palette entry used, odd width (a half byte left over).
    pal16 = [((i * 16) % 256, (255 - i * 16) % 256, (i * 53) % 256) for i in range(16)]
    pal16[0] = (0, 0, 0)
    rows = []
    for y in range(3):
        idx = [(x + y * 7) % 16 for x in range(7)] + [0]
        rows.append(pad4(bytes((idx[i] << 4) | idx[i + 1] for i in range(0, 8, 2))))
    with open(out("bmp4.bmp"), "wb") as f:
        f.write(bmp_bytes(7, 3, 4, pal16, rows))

    p = Image.new("P", (11, 4))
    p.putpalette([v for i in range(256) for v in ((i * 7) % 256, (i * 13) % 256, 255 - i)])
    for y in range(4):
        for x in range(11):
            p.putpixel((x, y), (x * 23 + y * 5) % 256)
    p.save(out("bmp8.bmp"))

    pattern_rgb(9, 5).save(out("bmp24.bmp"))

    # 108-byte header, 8 bits with only 3 palette entries (colours-used 3).
    rows = [pad4(bytes((x + y) % 3 for x in range(5))) for y in range(3)]
    with open(out("bmp108.bmp"), "wb") as f:
        f.write(bmp_bytes(5, 3, 8, [(255, 0, 0), (0, 128, 255), (250, 250, 5)], rows,
                          head_size=108, colours_used=3))

    # 24 bits, rows stored top to bottom (negative height).
    src = pattern_rgb(5, 3)
    rows = [pad4(b"".join(bytes(src.getpixel((x, y))[::-1]) for x in range(5))) for y in range(3)]
    with open(out("bmp_topdown.bmp"), "wb") as f:
        f.write(bmp_bytes(5, 3, 24, [], rows, top_down=True))


# --- JPEG -------------------------------------------------------------------

def write_jpegs():
    pattern_rgb(13, 7).save(out("jpg_colour.jpg"), quality=90)
    g = Image.new("L", (10, 6))
    for y in range(6):
        for x in range(10):
            g.putpixel((x, y), (x * 25 + y * 9) % 256)
    g.save(out("jpg_grey.jpg"), quality=90)
    # A colour JPEG cut inside its scan data.
    big = pattern_rgb(24, 16)
    path = out("jpg_cut.jpg")
    big.save(path, quality=90)
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(data[: len(data) * 3 // 4])


# --- GIF --------------------------------------------------------------------

def lzw(indices, min_size):
    """GIF LZW data sub-blocks for a list of indices."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    bits = []  # (code, width)
    width = min_size + 1
    table = {(i,): i for i in range(clear)}
    nxt = end + 1
    bits.append((clear, width))
    cur = ()
    for v in indices:
        s = cur + (v,)
        if s in table:
            cur = s
            continue
        bits.append((table[cur], width))
        if nxt < 4096:
            table[s] = nxt
            nxt += 1
            if nxt > (1 << width) and width < 12:
                width += 1
        else:
            bits.append((clear, width))
            width = min_size + 1
            table = {(i,): i for i in range(clear)}
            nxt = end + 1
        cur = (v,)
    if cur:
        bits.append((table[cur], width))
    bits.append((end, width))
    acc, n, data = 0, 0, bytearray()
    for code, w in bits:
        acc |= code << n
        n += w
        while n >= 8:
            data.append(acc & 0xFF)
            acc >>= 8
            n -= 8
    if n:
        data.append(acc)
    blocks = bytearray([min_size])
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        blocks += bytes([len(chunk)]) + chunk
    return bytes(blocks + b"\0")


def gif_bytes(sw, sh, colours, frames, code_bits=0):
    """frames: dicts of left, top, w, h, idx (row-major), disposal, delay,
    transparent (index or None)."""
    n = len(colours)
    bits = max(1, (n - 1).bit_length())
    cmap = b"".join(bytes(c) for c in colours) + bytes(3 * ((1 << bits) - n))
    data = b"GIF89a" + struct.pack("<HHBBB", sw, sh, 0x80 | 0x70 | (bits - 1), 0, 0) + cmap
    for f in frames:
        t = f.get("transparent")
        packed = (f.get("disposal", 0) << 2) | (1 if t is not None else 0)
        data += b"\x21\xf9\x04" + struct.pack("<BHB", packed, f.get("delay", 0), t or 0) + b"\0"
        data += b"\x2c" + struct.pack("<HHHHB", f["left"], f["top"], f["w"], f["h"], 0)
        data += lzw(f["idx"], max(2, bits, code_bits))
    return data + b"\x3b"


RGBW = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255), (255, 200, 0), (0, 120, 120),
        (90, 90, 90)]


def write_gifs():
    # One image covering its screen.
    im = Image.new("P", (7, 5))
    im.putpalette([v for c in RGBW for v in c])
    for y in range(5):
        for x in range(7):
            im.putpixel((x, y), (x + 2 * y) % 8)
    im.save(out("gif_one.gif"))

    # Two images: an animation.
    a = Image.new("P", (6, 4))
    a.putpalette([v for c in RGBW for v in c])
    b = a.copy()
    for y in range(4):
        for x in range(6):
            a.putpixel((x, y), 1 if x < 3 else 2)
            b.putpixel((x, y), 3 if y < 2 else 4)
    a.save(out("gif_two.gif"), save_all=True, append_images=[b], duration=[20, 30], loop=0)

    # Interlaced (Pillow interlaces images of 16 or more pixels a side).
    il = Image.new("P", (17, 16))
    il.putpalette([v for c in RGBW for v in c])
    for y in range(16):
        for x in range(17):
            il.putpixel((x, y), (y + (x // 4)) % 8)
    il.save(out("gif_interlaced.gif"), interlace=True)

    # Three frames on an 8 x 6 screen: a full frame dropped by disposal 2, a
    # 4 x 3 frame with a transparent index restored by disposal 3, and a last
    # frame drawn over what both left.
    f0 = {"left": 0, "top": 0, "w": 8, "h": 6, "disposal": 2, "delay": 10,
          "idx": [1 if x < 4 else 3 for y in range(6) for x in range(8)]}
    f1 = {"left": 2, "top": 1, "w": 4, "h": 3, "disposal": 3, "delay": 25, "transparent": 0,
          "idx": [0 if (x + y) % 3 == 0 else 2 for y in range(3) for x in range(4)]}
    f2 = {"left": 1, "top": 3, "w": 5, "h": 2, "disposal": 1, "delay": 40, "transparent": 4,
          "idx": [4 if x == 2 else 5 for y in range(2) for x in range(5)]}
    with open(out("gif_anim3.gif"), "wb") as f:
        f.write(gif_bytes(8, 6, RGBW, [f0, f1, f2]))

    # Frames partly off their 6 x 5 screen.
    with open(out("gif_offscreen.gif"), "wb") as f:
        f.write(gif_bytes(6, 5, RGBW, [
            {"left": 3, "top": 2, "w": 5, "h": 4, "idx": [(x + y) % 8 for y in range(4) for x in range(5)]},
            {"left": 4, "top": 0, "w": 3, "h": 7, "idx": [1 + (y % 3) for y in range(7) for x in range(3)]},
        ]))

    # A 4-colour map whose image is coded with 3 bits: indices 4..7 lie beyond it.
    with open(out("gif_badindex.gif"), "wb") as f:
        f.write(gif_bytes(5, 3, RGBW[:4], [{"left": 0, "top": 0, "w": 5, "h": 3,
                                             "idx": [(x * 3 + y) % 8 for y in range(3) for x in range(5)]}],
                          code_bits=3))

    # One 4 x 3 image at (3, 2) of a 9 x 6 screen.
    with open(out("gif_small.gif"), "wb") as f:
        f.write(gif_bytes(9, 6, RGBW, [{"left": 3, "top": 2, "w": 4, "h": 3,
                                         "idx": [1 + (x + y) % 7 for y in range(3) for x in range(4)]}]))


# --- PCX --------------------------------------------------------------------

def write_pcx():
    # Runs, single bytes of 0xC0 and above (written as a run of one) and an
    # odd width (each row padded to an even byte count).
    g = Image.new("L", (23, 5))
    for y in range(5):
        for x in range(23):
            g.putpixel((x, y), 0xC5 if x < 9 else (0xC0 + x if x % 2 else x * 7 + y))
    g.save(out("pcx_grey.pcx"))
    p = Image.new("P", (14, 4))
    p.putpalette([v for i in range(256) for v in (i, 255 - i, i // 2)])
    for y in range(4):
        for x in range(14):
            p.putpixel((x, y), 0xFF if y == 0 else (x // 3) * 60 + y)
    p.save(out("pcx_palette.pcx"))


if __name__ == "__main__":
    write_bmps()
    write_jpegs()
    write_gifs()
    write_pcx()
