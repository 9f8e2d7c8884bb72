#!/usr/bin/python3
"""CSV history files made from their layout, for the reader's and the
writers' tests and for the report tables.

  mkcsvfix.py reader DIR   fixture files under DIR/<medium folder layout>
  mkcsvfix.py golden DIR   the files the writers must produce for the cases
                           of tests/history/VCsvGolden_host_test.cpp
  mkcsvfix.py seeds DIR    fuzz seeds of csv_reader: one mode byte, then a file

UTF-16 text goes through iconv (UTF-8 to UTF-16LE) behind the mark FF FE;
its commas are TABs.
"""
import os
import struct
import subprocess
import sys


def utf16(text):
    """The file form of a text: FF FE, then UTF-16LE with TAB for comma."""
    body = subprocess.run(["iconv", "-f", "UTF-8", "-t", "UTF-16LE"], input=text.replace(",", "\t").encode(),
                          check=True, stdout=subprocess.PIPE).stdout
    return b"\xff\xfe" + body


def put(root, rel, data):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def count_line(n):
    return "%08d,\n" % n


# ---- Reader fixtures (paths below the medium's mount point).

def reader_files():
    f = {}
    samples = "TIME,CH0,CH1,\n"
    f["trend/line1/20240115.csv"] = samples + "14:05:09,12,13\n14:05:09:250,12,13\n14:06:00,1,2\n , 3,4\n"
    f["trend/line1/20240114.csv"] = samples + "23:59:59,7,8\n"
    f["trend/line1/20240110.csv"] = samples + "00:00:01,9,10\n"
    f["trend/line1/notes.txt"] = "not a day file\n"
    # Count lines: 5 stated over 2 lines; 0 stated over 3 lines.
    fixed_head = "DATE,TIME,ACT ,CONTENT,\n"
    f["event/fix5/fix5.csv"] = count_line(5) + fixed_head + "2024-01-15,14:05:09,0,Motor on\n" \
        "2024-01-15,14:05:10,2,Motor on\n"
    f["event/fix0/fix0.csv"] = count_line(0) + fixed_head + "".join(
        "2024-01-16,08:00:0%d,0,Valve %d\n" % (i, i) for i in range(3))
    # A UTF-16 event file and a UTF-16 log with text beyond ASCII.
    f["event/wide/20240115.csv"] = utf16("TIME,ACT ,CONTENT,\n14:05:09,0,Förderband läuft,\n"
                                         "14:05:10:500,1,Förderband läuft,\n")
    f["log/ops/20240115.csv"] = utf16("TIME,USER,CONTENT,\n14:05:09,alice,Log in,\n14:07:00,bob,Set 温度,\n")
    # Damaged and unusual files.
    f["trend/cut/20240115.csv"] = samples + "14:05:09,1,2\n14:05:10,3,4"  # the last line without its LF
    f["trend/headcut/20240115.csv"] = "TIME,CH0"  # shorter than its header
    f["trend/headonly/20240115.csv"] = samples
    f["event/over/over.csv"] = "123456789012,\n" + fixed_head + "2024-01-15,14:05:09,0,x\n"
    f["trend/big/20240115.csv"] = samples + "14:05:09," + "7" * 100000 + ",1\n14:05:10,2,3\n"
    f["event/bigw/20240115.csv"] = utf16("TIME,ACT ,CONTENT,\n14:05:09,0," + "w" * 100000 + ",\n14:05:10,1,y,\n")
    f["trend/nul/20240115.csv"] = samples.encode() + b"14:05:09,1\x002\n14:05:10,3,4\n\x00\x00\x00\n"
    f["trend/crlf/20240115.csv"] = "TIME,CH0,\r\n14:05:09,1,\r\n"
    # A time field with nothing after it.
    f["trend/notext/20240115.csv"] = "TIME,CH0,\n14:05:09:250\n"
    f["event/notextw/20240115.csv"] = utf16("TIME,ACT ,CONTENT,\n14:05:09:250\n")
    return f


# ---- Golden files of the writers' cases.

def golden_files():
    g = {}
    events = [(0, "Motor on"), (1, "Motor on"), (2, "Motor on")]
    times = ["14:05:09", "14:05:10", "14:06:00"]
    # Daily ASCII events (format 25).
    g["event/evt/20240115.csv"] = "TIME,ACT ,CONTENT,\n" + "".join(
        "%s,%d,%s\n" % (t, a, s) for t, (a, s) in zip(times, events))
    # Daily UTF-16 events with milliseconds (format 26).
    g["event/wevt/20240115.csv"] = utf16("TIME,ACT ,CONTENT,\n" + "".join(
        "%s:123,%d,%s,\n" % (t, a, "Förderband") for t, (a, _) in zip(times, events)))
    # A fixed file: count line, DATE column.
    g["event/fix/fix.csv"] = count_line(2) + "DATE,TIME,ACT ,CONTENT,\n" + "".join(
        "2024-01-15,%s,%d,%s\n" % (t, a, s) for t, (a, s) in list(zip(times, events))[:2])
    # Two channels (s16, u16), v = 1, m = 3.
    g["trend/two/20240115.csv"] = "TIME,CH0,CH1,\n14:05:09,-1,65535,\n ,2,5,\n ,3,6,\n"
    # The same as a fixed file: continuation lines with " ," twice.
    g["trend/twofix/twofix.csv"] = count_line(3) + "DATE,TIME,CH0,CH1,\n2024-01-15,14:05:09,-1,65535,\n" \
        " , ,2,5,\n , ,3,6,\n"
    # Floats: a titled float with 2 decimals, a plain float, a double; v = 2.
    f32 = lambda x: struct.unpack("<f", struct.pack("<f", x))[0]
    vals = ["%2.2f," % f32(3.14159), "%2.2f," % f32(-0.5), "%f," % f32(2.5), "%f," % f32(1.0),
            "%f," % 1234.56789, "%f," % -0.125]
    g["trend/flt/20240115.csv"] = "TIME,CH0, ,CH1, ,CH2, ,\n14:05:09," + "".join(vals) + "\n"
    return g


def seeds():
    """Mode byte: bit 0 fixed, bit 1 UTF-16 expected, bits 2.. the line to read."""
    out = {}
    for rel, data in reader_files().items():
        if not rel.endswith(".csv"):
            continue
        raw = data if isinstance(data, bytes) else data.encode()
        if len(raw) > 16384:
            continue  # the long-field files stay test fixtures
        fixed = 1 if not os.path.basename(rel)[0].isdigit() else 0
        out[rel.replace("/", "_")] = bytes([fixed]) + raw
    return out


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("reader", "golden", "seeds"):
        sys.stderr.write("usage: mkcsvfix.py reader|golden|seeds DIR\n")
        return 2
    root = sys.argv[2]
    files = {"reader": reader_files, "golden": golden_files, "seeds": seeds}[sys.argv[1]]()
    for rel, data in files.items():
        put(root, rel, data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
