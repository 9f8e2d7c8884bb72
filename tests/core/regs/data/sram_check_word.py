#!/usr/bin/python3
# Reference for the SRAM check word: each 16-bit word is XORed in and followed
# by eight shifts only. Prints "w0 .. w9 check" per line for fixed vectors;
# the output is committed as sram_check_word.txt.
import random
def check(words):
    crc = 0
    for w in words:
        crc ^= w
        for _ in range(8):
            crc = ((crc << 1) ^ (0x1021 if crc & 0x8000 else 0)) & 0xFFFF
    return crc
rng = random.Random(1021)
vectors = [[0] * 10, [0xFFFF] * 10, list(range(1, 11)), [0x8000] + [0] * 9]
vectors += [[rng.randrange(0x10000) for _ in range(10)] for _ in range(12)]
for v in vectors:
    print(" ".join("%04x" % w for w in v), "%04x" % check(v))
