#!/usr/bin/python3
"""Writes the built-in pinyin tables (screen/VPinyinTables.cpp).

    mkpinyin.py [OUT.cpp] [--readings Unihan_Readings.txt.bz2]

The candidates of a syllable are the GB2312 characters (rows 0xB0..0xF7, as
glibc's iconv maps them) whose Unihan kMandarin reading, without its tone and
with u-umlaut written v, is the syllable. Each entry holds exactly its listed
count, each part below in GB2312 order, without repeats:
  - a consonant, "ch", "sh" or "zh" alone: the characters whose reading
    starts with it;
  - a syllable: its own characters; then those that have it among their
    other modern readings (kHanyuPinlu, kXHC1983, kTGHZ2013); then those
    whose reading starts with it; then the list of its first letter; then the
    characters whose reading starts with that letter;
  - a syllable cut before its final "g" (such as "chon"): the list of the
    full syllable.
"lue" and "nue" take the readings spelt with v.
"""
import bz2
import os
import subprocess
import sys
import unicodedata

READINGS = "/usr/share/unicode/Unihan_Readings.txt.bz2"
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "VPinyinTables.cpp")

# The syllables of each first letter with their candidate counts.
SYLLABLES = """
a 6, ai 25, an 19, ang 4, ao 25
b 24, ba 28, bai 14, ban 21, bang 15, bao 31, bei 29, ben 9, beng 11, bi 67, bian 27, biao 18, bie 5, bin 16,
  bing 15, bo 39, bu 20
c 23, ca 4, cai 11, can 13, cang 6, cao 11, ce 7, cen 3, ceng 8, ch 28, cha 25, chai 12, chan 27, chang 30,
  chao 15, che 12, chen 22, cheng 29, chi 40, chon 15, chong 15, chou 17, chu 28, chuai 6, chuan 14, chuang 8,
  chui 9, chun 11, chuo 9, ci 21, con 13, cong 13, cou 4, cu 12, cuan 8, cui 15, cun 7, cuo 15
d 30, da 18, dai 22, dan 27, dang 12, dao 20, de 6, deng 14, di 39, dian 25, diao 17, die 17, ding 20, diu 2,
  don 19, dong 19, dou 13, du 25, duan 9, dui 9, dun 17, duo 21
e 33, en 4, er 14
f 31, fa 10, fan 24, fang 18, fei 30, fen 21, feng 21, fo 1, fou 3, fu 84
g 39, ga 13, gai 12, gan 25, gang 13, gao 19, ge 37, gei 1, gen 6, geng 12, gon 20, gong 20, gou 22, gu 43,
  gua 12, guai 5, guan 20, guang 7, gui 30, gun 8, guo 19
h 38, ha 4, hai 12, han 31, hang 11, hao 21, he 30, hei 3, hen 5, heng 9, hon 17, hong 17, hou 15, hu 47,
  hua 15, huai 7, huan 30, huang 25, hui 40, hun 11, huo 21
i 0
j 38, ji 109, jia 37, jian 69, jiang 24, jiao 47, jie 46, jin 34, jing 41, jion 6, jiong 6, jiu 27, ju 55,
  juan 16, jue 31, jun 16
k 36, ka 7, kai 13, kan 15, kang 10, kao 8, ke 35, ken 6, keng 3, kon 7, kong 7, kou 10, ku 12, kua 6,
  kuai 12, kuan 3, kuang 16, kui 27, kun 11, kuo 9
l 45, la 13, lai 11, lan 22, lang 14, lao 20, le 9, lei 20, leng 5, li 78, lian 26, liang 18, liao 21,
  lie 14, lin 25, ling 28, liu 23, lon 18, long 18, lou 16, lu 44, luan 11, lue 3, lun 8, luo 29, lv 21
m 37, ma 16, mai 9, man 19, mang 10, mao 27, me 2, mei 29, men 7, meng 20, mi 30, mian 15, miao 16, mie 6,
  min 16, ming 13, miu 2, mo 36, mou 10, mu 24
n 32, na 12, nai 11, nan 10, nang 5, nao 13, ne 5, nei 4, nen 2, neng 1, ni 21, nian 14, niang 2, niao 6,
  nie 14, nin 2, ning 10, niu 8, non 6, nong 6, nu 7, nuan 1, nue 2, nuo 9, nv 4
o 3, ou 12
p 36, pa 14, pai 10, pan 18, pang 12, pao 12, pei 15, pen 4, peng 19, pi 45, pian 13, piao 14, pie 5,
  pin 13, ping 14, po 20, pou 3, pu 26
q 39, qi 76, qia 7, qian 45, qiang 21, qiao 28, qie 15, qin 24, qing 26, qiong 9, qiu 25, qu 35, quan 21,
  que 11, qun 4
r 34, ran 7, rang 7, rao 6, re 5, ren 17, reng 2, ri 1, ron 15, rong 15, rou 6, ru 20, ruan 3, rui 8,
  run 2, ruo 4
s 39, sa 8, sai 6, san 8, sang 6, sao 11, se 7, sen 2, seng 1, sh 30, sha 20, shai 4, shan 37, shang 14,
  shao 19, she 20, shen 29, sheng 17, shi 68, shou 14, shu 45, shua 5, shuai 6, shuan 4, shuang 5, shui 5,
  shun 7, shuo 10, si 35, son 16, song 16, sou 14, su 22, suan 4, sui 19, sun 8, suo 18
t 40, ta 20, tai 18, tan 27, tang 26, tao 18, te 4, teng 5, ti 24, tian 15, tiao 16, tie 5, ting 18,
  ton 24, tong 24, tou 7, tu 16, tuan 5, tui 8, tun 9, tuo 25
u 0
v 0
w 39, wa 11, wai 4, wan 29, wang 15, wei 62, wen 16, weng 5, wo 17, wu 55
x 39, xi 76, xia 22, xian 48, xiang 31, xiao 32, xie 42, xin 18, xing 22, xion 8, xiong 8, xiu 19, xu 35,
  xuan 27, xue 11, xun 32
y 37, ya 29, yan 67, yang 25, yao 36, ye 24, yi 111, yin 35, ying 39, yo 2, yon 25, yong 25, you 42, yu 95,
  yuan 36, yue 19, yun 25
z 36, za 8, zai 10, zan 11, zang 7, zao 15, ze 15, zei 1, zen 3, zeng 9, zh 30, zha 27, zhai 12, zhan 21,
  zhang 24, zhao 19, zhe 21, zhen 32, zheng 22, zhi 80, zhon 17, zhong 17, zhou 24, zhu 49, zhua 2,
  zhuai 2, zhuan 11, zhuang 12, zhui 17, zhun 5, zhuo 22, zi 38, zon 11, zong 11, zou 9, zu 11, zuan 6,
  zui 8, zun 5, zuo 19
"""

INITIALS = set("bcdfghjklmnpqrstwxyz") | {"ch", "sh", "zh"}
SPELLED = {"lue": "lve", "nue": "nve"}
OTHER = ("kHanyuPinlu", "kXHC1983", "kTGHZ2013")


def syllables():
    """[(syllable, count)] in table order."""
    out = []
    for item in SYLLABLES.replace("\n", ",").split(","):
        if item.strip():
            s, n = item.split()
            out.append((s, int(n)))
    return out


def plain(reading):
    """A kMandarin reading without its tone, u-umlaut as v; None if odd."""
    s = unicodedata.normalize("NFD", reading.lower()).replace("u\u0308", "v")
    s = "".join(c for c in s if not unicodedata.combining(c))
    return s if s.isascii() and s.isalpha() else None


def read_readings(path):
    """{character: ([kMandarin readings], {other modern readings})}, plain,
    of every character with kMandarin; the other readings are those of
    kHanyuPinlu, kXHC1983 and kTGHZ2013."""
    mandarin, other = {}, {}
    with bz2.open(path, "rt", encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 3 or parts[1] not in ("kMandarin",) + OTHER:
                continue
            ch = chr(int(parts[0][2:], 16))
            if parts[1] == "kMandarin":
                rs = [r for r in (plain(v) for v in parts[2].split()) if r]
                if rs:
                    mandarin[ch] = rs
                continue
            for v in parts[2].split():
                # "zhòng(1823)", "0149.100:chóng", "047.150:chóng,zhòng"
                for r in v.split("(")[0].split(":")[-1].split(","):
                    if plain(r):
                        other.setdefault(ch, set()).add(plain(r))
    return {c: (rs, other.get(c, set())) for c, rs in mandarin.items()}


def gb2312_codes(chars):
    """{character: 2-byte GB2312 code} through glibc's iconv program (one run,
    a character a line; -c drops the ones GB2312 lacks, leaving the line empty)."""
    data = "".join(c + "\n" for c in chars).encode("utf-8")
    p = subprocess.run(["iconv", "-c", "-f", "UTF-8", "-t", "GB2312"], input=data, capture_output=True, check=False)
    lines = p.stdout.split(b"\n")
    if p.returncode not in (0, 1) or len(lines) != len(chars) + 1 or lines[-1] != b"":
        sys.exit("mkpinyin: iconv failed: " + p.stderr.decode(errors="replace").strip())
    out = {}
    for c, b in zip(chars, lines):
        if len(b) == 2 and 0xB0 <= b[0] <= 0xF7 and 0xA1 <= b[1] <= 0xFE:
            out[c] = b
        elif b and len(b) != 2:
            sys.exit("mkpinyin: iconv gave %r for U+%04X" % (b, ord(c)))
    return out


def build(readings_path):
    readings = read_readings(readings_path)
    codes = gb2312_codes(sorted(readings))
    # (code, kMandarin readings, other readings) in GB2312 order.
    chars = sorted((codes[c],) + readings[c] for c in codes)
    names = {codes[c]: c for c in codes}
    table = syllables()
    counts = dict(table)

    def exact(s):
        s = SPELLED.get(s, s)
        return [b for b, rs, _ in chars if s in rs]

    def also(s):
        s = SPELLED.get(s, s)
        return [b for b, _, os in chars if s in os]

    def starting(s):
        s = SPELLED.get(s, s)
        return [b for b, rs, _ in chars if any(r.startswith(s) for r in rs)]

    lists = {}

    def fill(s, n):
        if s in INITIALS:
            parts = [starting(s)]
        else:
            parts = [exact(s), also(s), starting(s)]
            if s[0] != s:
                parts += [lists[s[0]], starting(s[0])]
        got = []
        for part in parts:
            for b in part:
                if len(got) < n and b not in got:
                    got.append(b)
        if len(got) != n:
            sys.exit("mkpinyin: %s has %d of %d characters" % (s, len(got), n))
        return got

    def cut(s):
        return s + "g" in counts and counts[s + "g"] == counts[s] and not exact(s)

    # The letters first (the syllables fall back on them), the cut syllables last.
    for s, n in table:
        if len(s) == 1:
            lists[s] = fill(s, n)
    for s, n in table:
        if s not in lists and not cut(s):
            lists[s] = fill(s, n)
    for s, n in table:
        if s not in lists:
            lists[s] = list(lists[s + "g"])
    return table, lists, names


def c_string(codes):
    return "".join("\\x%02x\\x%02x" % (b[0], b[1]) for b in codes)


def write(out, table, lists, names):
    lines = [
        "// Generated by screen/pinyin/mkpinyin.py from the kMandarin readings of",
        "// Debian's unicode-data: run it again to change the tables, do not edit.",
        '#include "screen/VPinyinTables.h"',
        "",
        "// clang-format off",
        "namespace {",
        "",
    ]
    for s, _ in table:
        codes = lists[s]
        text = "".join(names[b] for b in codes)
        lines.append("// %s: %s" % (s, text))
        if not codes:
            lines.append('unsigned char PY_mb_%s[] = "";' % s)
            continue
        lines.append("unsigned char PY_mb_%s[] =" % s)
        for i in range(0, len(codes), 12):
            end = ";" if i + 12 >= len(codes) else ""
            lines.append('    "%s"%s' % (c_string(codes[i : i + 12]), end))
    lines += ["", "}  // namespace", ""]
    letters = [chr(c) for c in range(ord("a"), ord("z") + 1)]
    for letter in letters:
        lines.append("VPyEntry PY_index_%s[] = {" % letter)
        for s, _ in table:
            if s[0] == letter:
                lines.append('    {"%s", PY_mb_%s},' % (s[1:], s))
        lines.append("    {nullptr, nullptr},")
        lines.append("};")
    lines.append("")
    lines.append("VPyEntry* const PY_index[26] = {")
    for i in range(0, 26, 6):
        lines.append("    " + " ".join("PY_index_%s," % l for l in letters[i : i + 6]))
    lines.append("};")
    lens = [sum(1 for s, _ in table if s[0] == l) for l in letters]
    lines.append("const int PY_index_len[26] = {%s};" % ", ".join(str(n) for n in lens))
    lines.append("// clang-format on")
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def main(argv):
    readings, outs = READINGS, []
    args = list(argv)
    while args:
        a = args.pop(0)
        if a == "--readings" and args:
            readings = args.pop(0)
        elif a.startswith("-"):
            sys.exit("usage: mkpinyin.py [OUT.cpp] [--readings Unihan_Readings.txt.bz2]")
        else:
            outs.append(a)
    if len(outs) > 1:
        sys.exit("usage: mkpinyin.py [OUT.cpp] [--readings Unihan_Readings.txt.bz2]")
    try:
        write(outs[0] if outs else OUT, *build(readings))
    except OSError as e:
        sys.exit("mkpinyin: %s (scripts/setup installs unicode-data)" % e)


if __name__ == "__main__":
    main(sys.argv[1:])
