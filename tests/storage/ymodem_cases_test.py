#!/usr/bin/python3
"""YMODEM edge cases in simulated time: this script plays the other end byte
by byte (packets built here, with their CRC) in a console scenario, then reads
the card back with mtools.

Usage: ymodem_cases_test.py CORVANEL_SIM [TEXT]   (TEXT: only the cases whose title holds it)
"""
import os
import shutil
import subprocess
import sys
import tempfile

SIM = sys.argv[1]
MTOOLS = dict(os.environ, MTOOLS_SKIP_CHECK="1")
SOH, STX, EOT, ACK, NAK, CAN, C = b"\x01", b"\x02", b"\x04", b"\x06", b"\x15", b"\x18", b"C"
PROMPT = b"\r\n/> "


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


assert crc16(b"123456789") == 0x31C3


def packet(block, data, size=None, bad_crc=False, bad_complement=False, fill=b"\x1a"):
    size = size or (128 if len(data) <= 128 else 1024)
    data = data.ljust(size, fill)
    crc = crc16(data) ^ (1 if bad_crc else 0)
    complement = (~block & 0xFF) ^ (1 if bad_complement else 0)
    return (SOH if size == 128 else STX) + bytes([block & 0xFF, complement]) + data + bytes([crc >> 8, crc & 0xFF])


def header(name, size_text):
    return packet(0, name + b"\0" + size_text, 128, fill=b"\0")


END = packet(0, b"", 128, fill=b"\0")
DATA = bytes((i * 7 + 3) & 0xFF for i in range(4096))
KEPT = b"kept record line\n"


# Printable bytes (short in a scenario line), different in every packet.
TEXT = bytes(0x20 + (i * 7 + i // 1024) % 95 for i in range(1024000 + 1024))


def packets(first, last, size, repeat=None):
    """Blocks first..last of TEXT in packets of size, each acknowledged; the
    block numbered repeat is sent twice, as after a lost acknowledgement."""
    steps = []
    for k in range(first, last + 1):
        sent = [("send", packet(k, TEXT[(k - 1) * size:k * size], size)), ("expect", ACK)]
        steps += sent * (2 if k == repeat else 1)
    return steps


def file_end():
    """The sender's end of a file: EOT, refused once, then accepted."""
    return [("send", EOT), ("expect", NAK), ("send", EOT), ("expect", ACK + C)]


# Each case: name, the shell command, the steps that follow (send bytes /
# expect bytes), then the card: file name -> content (None: absent). The card
# starts with the data file of the settings (DATA.TXT), the error log and a
# 1500-byte F.TXT; every case ends with echo back on.
RECEIVE_CASES = [
    ("batch, each file cut at its own end, a repeated block written once", [
        ("send", header(b"f.bin", b"300 14567123456 100644")), ("expect", ACK + C),
        ("send", packet(1, DATA[:128])), ("expect", ACK),
        ("send", packet(1, DATA[:128])), ("expect", ACK),  # our ACK was lost
        ("send", packet(2, DATA[128:256])), ("expect", ACK),
        ("send", packet(3, DATA[256:300])), ("expect", ACK),
        *file_end(),
        ("send", header(b"g.bin", b"1500")), ("expect", ACK + C),
        ("send", packet(1, DATA[:1024])), ("expect", ACK),
        ("send", packet(2, DATA[1024:1500], 1024)), ("expect", ACK),
        *file_end(),
        ("send", END), ("expect", ACK + PROMPT),
    ], {"F.BIN": DATA[:300], "G.BIN": DATA[:1500]}),
    ("a header sent again after a silence is answered again, the file made once", [
        ("send", header(b"h.bin", b"5")), ("expect", ACK + C),
        ("idle", "5s"),
        ("send", header(b"h.bin", b"5")), ("expect", ACK + C),
        ("send", packet(1, b"hello")), ("expect", ACK),
        *file_end(), ("send", END), ("expect", ACK + PROMPT),
    ], {"H.BIN": b"hello"}),
    ("copies of the header sent at once (for invitations found waiting) are not answered", [
        ("send", header(b"k.bin", b"5") * 3), ("expect", ACK + C),
        ("send", packet(1, b"hello")), ("expect", ACK),
        *file_end(), ("send", END), ("expect", ACK + PROMPT),
    ], {"K.BIN": b"hello"}),
    ("bad CRC, bad complement, a block ahead, then the sender cancels", [
        ("send", header(b"c.bin", b"1000")), ("expect", ACK + C),
        ("send", packet(1, DATA[:128], bad_crc=True)), ("expect", NAK),
        ("send", packet(1, DATA[:128], bad_complement=True)), ("expect", NAK),
        ("send", packet(2, DATA[128:256])), ("expect", NAK),
        ("send", packet(1, DATA[:128])), ("expect", ACK),
        ("send", CAN + CAN), ("expect", NAK),
        ("send", CAN + CAN), ("expect", CAN + CAN + b"\r\nYmodem aborted: " + PROMPT),
    ], {"C.BIN": DATA[:128]}),
    ("a sender that stops inside a packet", [
        ("send", header(b"s.bin", b"1000")), ("expect", ACK + C),
        ("send", packet(1, DATA[:1024])), ("expect", ACK),
        ("send", packet(2, DATA[1024:2048])[:500]),
        ("expect", CAN + CAN + b"\r\nYmodem aborted: Packet timeout error\r\n" + PROMPT),
    ], {"S.BIN": DATA[:1000]}),
    ("a sender that stops between files", [
        ("send", header(b"a.bin", b"10")), ("expect", ACK + C),
        ("send", packet(1, DATA[:10])), ("expect", ACK),
        *file_end(),
        ("expect", CAN + CAN + b"\r\nYmodem aborted: Packet timeout error\r\n" + PROMPT),
    ], {"A.BIN": DATA[:10]}),
    ("more data than announced is not written", [
        ("send", header(b"m.bin", b"10")), ("expect", ACK + C),
        ("send", packet(1, DATA[:1024])), ("expect", ACK),
        ("send", packet(2, DATA[1024:2048])), ("expect", ACK),
        *file_end(), ("send", END), ("expect", ACK + PROMPT),
    ], {"M.BIN": DATA[:10]}),
    ("a header without a size keeps every block", [
        ("send", header(b"n.bin", b"")), ("expect", ACK + C),
        ("send", packet(1, DATA[:128])), ("expect", ACK),
        ("send", packet(2, DATA[128:256])), ("expect", ACK),
        *file_end(), ("send", END), ("expect", ACK + PROMPT),
    ], {"N.BIN": DATA[:256]}),
    ("a block repeated after the 256th packet is acknowledged, not written again", [
        ("send", header(b"r.bin", b"38400")), ("expect", ACK + C),
        *packets(1, 300, 128, repeat=257),
        *file_end(), ("send", END), ("expect", ACK + PROMPT),
    ], {"R.BIN": TEXT[:38400]}),
    ("a sender without a size is stopped at the largest size accepted", [
        ("send", header(b"u.bin", b"")), ("expect", ACK + C),
        *packets(1, 1000, 1024),
        ("send", packet(1001, TEXT[1024000:1025024])),
        ("expect", ACK + CAN + CAN + b"\r\nYmodem aborted: File size larger than: 1000 kB\r\n" + PROMPT),
    ], {"U.BIN": TEXT[:1024000]}),
    ("a name with a byte of a code page (0xE5 first marks a deleted entry)", [
        ("send", header(b"\xe5bad.bin", b"3")),
        ("expect", CAN + CAN + b"\r\nYmodem aborted: File open error\r\n" + PROMPT),
    ], {}),
    ("the data file of the settings is never replaced", [
        ("send", header(b"data.txt", b"3")),
        ("expect", CAN + CAN + b"\r\nYmodem aborted: File open error\r\n" + PROMPT),
    ], {"DATA.TXT": KEPT}),
    ("nor under another spelling of its path", [
        ("send", header(b"/SUB/../Data.Txt", b"3")),
        ("expect", CAN + CAN + b"\r\nYmodem aborted: File open error\r\n" + PROMPT),
    ], {"DATA.TXT": KEPT}),
    ("nor the error log", [
        ("send", header(b"/ERROR.TXT", b"3")),
        ("expect", CAN + CAN + b"\r\nYmodem aborted: File open error\r\n" + PROMPT),
    ], {"ERROR.TXT": KEPT}),
    ("the largest size accepted", [
        ("send", header(b"l.bin", b"1024000")), ("expect", ACK + C),
        ("send", CAN + CAN + CAN + CAN), ("expect", b"\r\nYmodem aborted: " + PROMPT),
    ], {"L.BIN": b""}),
    ("one byte more is refused", [
        ("send", header(b"l.bin", b"1024001")),
        ("expect", CAN + CAN + b"\r\nYmodem aborted: File size larger than: 1000 kB\r\n" + PROMPT),
    ], {"L.BIN": None}),
    ("a size beyond 32 bits does not wrap round to a small one", [
        ("send", header(b"w.bin", b"4294967296")),
        ("expect", CAN + CAN + b"\r\nYmodem aborted: File size larger than: 1000 kB\r\n" + PROMPT),
    ], {"W.BIN": None}),
    ("a name longer than its field is cut, not copied past it", [
        ("send", header(b"N" * 120, b"7")),
        ("expect", CAN + CAN + b"\r\nYmodem aborted: File open error\r\n" + PROMPT),
    ], {}),
    ("a batch with no file", [
        ("send", END),
        ("expect", ACK + CAN + CAN + b"\r\nYmodem aborted: File open error\r\n" + PROMPT),
    ], {}),
    ("a stray key, then silence", [
        ("send", b"x"),
        ("expect", CAN + CAN + b"\r\nYmodem aborted: Packet timeout error\r\n" + PROMPT),
    ], {}),
]

SENT = DATA[:1500]


def send_start():
    """The unit's invitation answered, its header taken."""
    return [("expect", C), ("send", C), ("expect", header(b"F.TXT", b"1500")), ("send", ACK + C)]


SEND_CASES = [
    ("a refused block is sent again; the end as the protocol has it", [
        *send_start(),
        ("expect", packet(1, SENT[:1024])), ("send", NAK),
        ("expect", packet(1, SENT[:1024])), ("send", ACK),
        ("expect", packet(2, SENT[1024:], 1024)), ("send", ACK),
        ("expect", EOT), ("send", NAK), ("expect", EOT), ("send", ACK + C),
        ("expect", END), ("send", ACK),
        ("expect", b"\r\nSent: F.TXT\r\n" + PROMPT),
    ]),
    ("a receiver that cancels", [
        *send_start(),
        ("expect", packet(1, SENT[:1024])), ("send", CAN),
        ("expect", CAN + CAN + b"\r\nYmodem aborted\r\nCommand returned error code UNKNOWN ERROR CODE\r\n" + PROMPT),
    ]),
    ("an EOT lost in a receiver that discards its input is sent again; lasting silence is the end", [
        *send_start(),
        ("expect", packet(1, SENT[:1024])), ("send", ACK),
        ("expect", packet(2, SENT[1024:], 1024)), ("send", ACK),
        ("expect", EOT), ("expect", EOT), ("expect", EOT),
        ("expect", b"\r\nSent: F.TXT\r\n" + PROMPT),
    ]),
    ("no receiver at all", [
        ("expect", b"\r\nYmodem aborted\r\n" + PROMPT),
    ]),
]

CASES = [(t, "yr", b"Ymodem rcv:\r\nC", steps, card) for t, steps, card in RECEIVE_CASES] + [
    (t, "ys F.TXT", b"Ymodem sending F.TXT...\r\n", steps, {"F.TXT": SENT}) for t, steps in SEND_CASES]


def quote(data):
    out = []
    for b in data:
        c = chr(b)
        if c in '"\\':
            out.append("\\" + c)
        elif 0x20 <= b < 0x7F:
            out.append(c)
        else:
            out.append("\\x%02x" % b)
    return '"' + "".join(out) + '"'


def run_case(work, index, title, command, started, steps, card):
    board = os.path.join(work, "board%d" % index)
    subprocess.run([SIM, "--board", board, "--script", "/dev/null"], check=True, capture_output=True)
    img = os.path.join(board, "sdcard.img")
    kept = os.path.join(work, "kept")
    with open(kept, "wb") as f:
        f.write(KEPT)
    for name in ("DATA.TXT", "ERROR.TXT"):
        subprocess.run(["mcopy", "-o", "-i", img, kept, "::" + name], env=MTOOLS, check=True)
    with open(kept, "wb") as f:
        f.write(SENT)
    subprocess.run(["mcopy", "-i", img, kept, "::F.TXT"], env=MTOOLS, check=True)
    subprocess.run(["mmd", "-i", img, "::SUB"], env=MTOOLS, check=True)
    lines = [
        'expect "Press enter to bring up main menu" within 5s', 'send "\\r"', 'expect "Enter Selection: "',
        'send "5\\r"', 'expect "\\r\\n/> "', "send %s" % quote(command.encode() + b"\r"), "expect " + quote(started),
    ]
    for kind, data in steps + [("send", b"pwd\r"), ("expect", b"pwd\r\n\r/\r\n")]:
        if kind == "idle":
            lines.append("idle " + data)
        else:
            lines.append("%s %s%s" % (kind, quote(data), " within 40s" if kind == "expect" else ""))
    scn = os.path.join(work, "case%d.scn" % index)
    with open(scn, "w") as f:
        f.write("\n".join(lines) + "\n")
    r = subprocess.run([SIM, "--board", board, "--script", scn], capture_output=True)
    failures = []
    if r.returncode != 0:
        failures.append("%s:\n%s" % (title, r.stderr.decode("latin-1")[-1200:]))
    for name, want in card.items():
        got = subprocess.run(["mtype", "-i", img, "::" + name], env=MTOOLS, capture_output=True)
        if want is None and got.returncode == 0:
            failures.append("%s: %s should not exist" % (title, name))
        elif want is not None and got.stdout != want:
            failures.append("%s: %s holds %d bytes %r..., expected %d" % (
                title, name, len(got.stdout), got.stdout[:16], len(want)))
    fsck = subprocess.run(["/usr/sbin/fsck.fat", "-n", img], capture_output=True, text=True)
    if fsck.returncode != 0:
        failures.append("%s: fsck.fat: %s" % (title, fsck.stdout))
    return failures


def main():
    work = tempfile.mkdtemp(prefix="corvanel-ymodem-cases-")
    failures = []
    try:
        for i, case in enumerate(CASES):
            if len(sys.argv) < 3 or sys.argv[2] in case[0]:
                failures += run_case(work, i, *case)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("YMODEM cases ok")


main()
