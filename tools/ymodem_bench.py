#!/usr/bin/python3
"""YMODEM throughput at 115200 baud with lrzsz as the peer, in simulated time
(a figure, not a test). The simulator runs at wall speed on a pseudo-terminal
and logs every console byte with its simulated time; from that log:

  data phase  the header's first byte to the acknowledgement of the last
              data packet: file bytes / (that time x 11520 bytes/s)
  whole       up to the end of the batch, with the peer's own end-of-file
              pauses (rb waits about a second before it accepts an EOT and
              again before it asks for the next header)

Usage: ymodem_bench.py [--json FILE] CORVANEL_SIM [KIB...]   (default 100 and 400 KiB)
"""
import os
import random
import shutil
import json
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "storage"))
from lrzsz_session import Session  # noqa: E402

LINE_RATE = 11520.0  # bytes per second at 115200 baud, 10 bits a byte
BYTE_TIME = 1 / LINE_RATE


def read_log(path):
    """[(seconds, direction, byte)] in order."""
    out = []
    with open(path) as f:
        for line in f:
            t, d, b = line.split()
            out.append((float(t), d, int(b, 16)))
    return out


def packets(log, start, direction):
    """Walks the packets one side sends from log index start: yields (kind,
    index of the first byte, index of the last byte); kinds SOH, STX, EOT."""
    i = start
    while i < len(log):
        t, d, b = log[i]
        if d != direction:
            i += 1
            continue
        if b in (0x01, 0x02):
            need = 133 if b == 0x01 else 1029
            j, n = i, 0
            while j < len(log) and n < need:
                if log[j][1] == direction:
                    n += 1
                    last = j
                j += 1
            yield ("SOH" if b == 0x01 else "STX", i, last)
            i = last + 1
        elif b == 0x04:
            yield ("EOT", i, i)
            i += 1
        else:
            i += 1


def first_after(log, start, direction, byte):
    for k in range(start, len(log)):
        if log[k][1] == direction and log[k][2] == byte:
            return k
    raise ValueError("no %02x %s after %d" % (byte, direction, start))


def find_text(log, start, direction, text):
    data = bytes(b for _, d, b in log[start:] if d == direction)
    pos = data.find(text)
    if pos < 0:
        raise ValueError("%r not in the log" % text)
    count = -1
    for k in range(start, len(log)):
        if log[k][1] == direction:
            count += 1
            if count == pos + len(text) - 1:
                return k + 1


def measure(log, start, sender, receiver):
    """Times of one transfer whose sender starts after log index start."""
    pk = list(packets(log, start, sender))
    first = pk[0]
    eot = next(k for k, p in enumerate(pk) if p[0] == "EOT")
    last_data = pk[eot - 1]
    data_ack = first_after(log, last_data[2] + 1, receiver, 0x06)
    end_block = next(p for p in pk[eot:] if p[0] == "SOH")
    t0 = log[first[1]][0] - BYTE_TIME
    t_data = log[data_ack][0]
    # The end of the batch: the receiver's acknowledgement, or (rb) none.
    t_end = log[end_block[2]][0]
    for k in range(end_block[2] + 1, min(len(log), end_block[2] + 50)):
        if log[k][1] == receiver and log[k][2] == 0x06:
            t_end = log[k][0]
            break
    return t_data - t0, t_end - t0


def main():
    args = sys.argv[1:]
    json_path = None
    if args[:1] == ["--json"]:
        json_path = args[1]
        args = args[2:]
    sim = args[0]
    sizes = [int(k) for k in args[1:]] or [100, 400]
    transfers = []
    work = tempfile.mkdtemp(prefix="corvanel-ymodem-bench-")
    try:
        rng = random.Random(5)
        host = os.path.join(work, "host")
        back = os.path.join(work, "back")
        os.mkdir(host)
        os.mkdir(back)
        names = []
        for kib in sizes:
            name = "b%d.bin" % kib
            with open(os.path.join(host, name), "wb") as f:
                f.write(bytes(rng.getrandbits(8) for _ in range(kib * 1024)))
            names.append(name)
        log_path = os.path.join(work, "console.log")
        session = Session(sim, work, 1, ["--console-log", log_path])
        session.open_shell()
        marks = []
        for name in names:
            marks.append(("sb -k -> yr", name, os.path.getsize(os.path.join(host, name))))
            session.yr_from_sb([os.path.join(host, name)], ["-k"])
        for name in names:
            marks.append(("ys -> rb", name, os.path.getsize(os.path.join(host, name))))
            session.ys_to_rb(name, back)
        session.close()

        log = read_log(log_path)
        pos = 0
        print("YMODEM at 115200 baud, lrzsz %s, simulated time:" % subprocess.run(
            ["sb", "--version"], capture_output=True, text=True).stdout.split()[-1])
        for what, name, size in marks:
            if what.startswith("sb"):
                pos = find_text(log, pos, "out", b"Ymodem rcv:\r\n")
                data, whole = measure(log, pos, "in", "out")
            else:
                pos = find_text(log, pos, "out", ("Ymodem sending %s...\r\n" % name).encode())
                data, whole = measure(log, pos, "out", "in")
            print("  %-12s %4d KiB: data phase %6.2f s, %5.1f %% of line rate; whole %6.2f s, %5.1f %%" % (
                what, size // 1024, data, 100 * size / (data * LINE_RATE), whole, 100 * size / (whole * LINE_RATE)))
            transfers.append({"direction": what, "kib": size // 1024, "data_seconds": data, "whole_seconds": whole,
                              "data_fraction": size / (data * LINE_RATE), "whole_fraction": size / (whole * LINE_RATE)})
            pos += 1
        if json_path:
            with open(json_path, "w") as f:
                json.dump({"transfers": transfers}, f, indent=1)
    finally:
        if os.environ.get("KEEP"):
            print("work in", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


main()
