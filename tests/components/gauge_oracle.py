#!/usr/bin/python3
"""Expected gauge labels, written independently of the C++ code from the
label rules: straight scale label i of N over (a, b) and its text with d
fraction digits. Writes gauge_oracle.txt beside this script (or to argv[1])."""
import sys
import os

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


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "gauge_oracle.txt")
    lines = ["# straight a b N d : labels from label 0"]
    for a, b, n, d in CASES:
        labels = " ".join(text(v, d) for v in straight(a, b, n))
        lines.append("straight %d %d %d %d : %s" % (a, b, n, d, labels))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


main()
