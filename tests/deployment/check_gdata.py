"""Checks the "gdata" transfers of a console log against the data file.

Each transfer lies between the echo of "gdata" and the echo of the "gh" that
follows it. Records the unit echoed on the console in between transfers are
what the next transfer must send, byte for byte as they are in the data file.
"""
import re
import sys

console = open(sys.argv[1], "rb").read().decode("latin-1")
data = open(sys.argv[2], "rb").read().decode("latin-1")
file_lines = {l[:8]: l + "\n" for l in data.split("\n") if l.startswith("#")}

START, END = "gdata\r\n\r", "gh\r\n\r"
transfers, pending = [], []
pos = 0
while True:
    start = console.find(START, pos)
    outside = console[pos:] if start < 0 else console[pos:start]
    pending += re.findall(r"^#\d{7}", outside, re.M)
    if start < 0:
        break
    end = console.find(END, start)
    transfers.append((console[start + len(START):end], pending))
    pending = []
    pos = end

def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)

if len(transfers) != 4:
    fail("%d transfers" % len(transfers))
expected = ["".join(file_lines[n] for n in numbers) for _, numbers in transfers]
sent = [t.replace("\r\n", "\n") for t, _ in transfers]
if not transfers[0][1] or sent[0] != expected[0]:
    fail("first transfer differs from the records since the start")
if sent[1] != "" or expected[1] != "":
    fail("second transfer sent %d bytes" % len(sent[1]))
if not sent[2] or not sent[2].endswith("\n") or len(sent[2]) >= len(expected[2]):
    fail("interrupted transfer did not stop at a line end (%d of %d bytes)" % (len(sent[2]), len(expected[2])))
if sent[2] + sent[3] != expected[2] + expected[3]:
    fail("interrupted and continued transfers do not add up to the records")
print("ok: %d, %d, %d + %d bytes" % tuple(len(s) for s in sent))
