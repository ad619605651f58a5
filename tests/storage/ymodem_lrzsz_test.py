#!/usr/bin/python3
"""YMODEM against Debian's lrzsz on the simulator's pseudo-terminal, one
direction per run:
  sb  `sb` to `yr`: a batch in 128-byte packets and a large file in 1024-byte
      packets, each file read back from the card with mtools;
  rb  `ys` to `rb` of the same files, put on the card with mtools, compared on
      the host (rb-small: the small ones, rb-big: the large one, so that the
      two can run side by side);
  prompt  at the wall clock's pace (speed 1), batches up from `sb` and files
      down to `rb`, round after round, as an operator does them.
Every file must arrive byte for byte, and after every transfer the shell's
prompt must reach the terminal and the next command run.

Usage: ymodem_lrzsz_test.py sb|rb-small|rb-big|prompt CORVANEL_SIM [SPEED]
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lrzsz_session import Failure, Session  # noqa: E402

DIRECTION, SIM = sys.argv[1], sys.argv[2]
SPEED = sys.argv[3] if len(sys.argv) > 3 else "4"
# Lengths around the packet sizes, and a few hundred KiB that is no multiple of either.
SIZES = {"f0.bin": 0, "f1.bin": 1, "f1024.bin": 1024, "f1500.bin": 1500, "big.bin": 300 * 1024 + 77}
MTOOLS = dict(os.environ, MTOOLS_SKIP_CHECK="1")


def sb_to_yr(session, host, img):
    small = [os.path.join(host, n) for n in SIZES if n != "big.bin"]
    session.yr_from_sb(small, invitations=3)                      # a batch, 128-byte packets, started late
    session.yr_from_sb([os.path.join(host, "big.bin")], ["-k"])  # 1024-byte packets
    failures = []
    for name in SIZES:
        got = subprocess.run(["mtype", "-i", img, "::" + name], env=MTOOLS, capture_output=True).stdout
        want = open(os.path.join(host, name), "rb").read()
        if got != want:
            failures.append("sb -> yr: %s arrived as %d bytes%s" % (
                name, len(got), " with other content" if len(got) == len(want) else ", not %d" % len(want)))
    return failures


def ys_to_rb(session, host, work, names):
    back = os.path.join(work, "back")
    os.mkdir(back)
    failures = []
    for name in names:
        session.ys_to_rb(name, back)
        path = os.path.join(back, name)
        got = open(path, "rb").read() if os.path.exists(path) else None
        if got != open(os.path.join(host, name), "rb").read():
            failures.append("ys -> rb: %s arrived %s" % (name, "missing" if got is None else "as %d bytes" % len(got)))
    return failures


def rounds(session, host, img, work):
    """Small transfers one after another: each must give the prompt back."""
    back = os.path.join(work, "back")
    os.mkdir(back)
    for k in range(ROUNDS):
        session.yr_from_sb([os.path.join(host, "f1500.bin"), os.path.join(host, "f1.bin")],
                           ["-k"] if k % 2 else [])
    session.ys_to_rb("F1500.BIN", back)
    got = subprocess.run(["mtype", "-i", img, "::f1500.bin"], env=MTOOLS, capture_output=True).stdout
    return [] if got == open(os.path.join(host, "f1500.bin"), "rb").read() else ["f1500.bin arrived changed"]


ROUNDS = 8


def run():
    work = tempfile.mkdtemp(prefix="corvanel-ymodem-")
    failures = []
    session = None
    try:
        rng = random.Random(11)
        host = os.path.join(work, "host")
        os.mkdir(host)
        for name, size in SIZES.items():
            with open(os.path.join(host, name), "wb") as f:
                f.write(bytes(rng.getrandbits(8) for _ in range(size)))
        board = os.path.join(work, "board")
        img = os.path.join(board, "sdcard.img")
        subprocess.run([SIM, "--board", board, "--script", "/dev/null"], check=True, capture_output=True)
        if DIRECTION != "sb":
            for name in SIZES:
                subprocess.run(["mcopy", "-i", img, os.path.join(host, name), "::" + name.upper()],
                               env=MTOOLS, check=True)

        session = Session(SIM, work, SPEED)
        session.open_shell()
        if DIRECTION == "sb":
            failures += sb_to_yr(session, host, img)
        elif DIRECTION == "prompt":
            failures += rounds(session, host, img, work)
        else:
            big = DIRECTION == "rb-big"
            failures += ys_to_rb(session, host, work, [n for n in SIZES if (n == "big.bin") == big])
        # The shell is still there, echo back on.
        session.send("ls\r")
        session.expect("Dir(s)")
        fsck = subprocess.run(["/usr/sbin/fsck.fat", "-n", img], capture_output=True, text=True)
        if fsck.returncode != 0:
            failures.append("fsck.fat: " + fsck.stdout + fsck.stderr)
    except Failure as e:
        failures.append(str(e))
    finally:
        if session:
            session.close()
        if failures and os.path.exists(os.path.join(work, "sim.err")):
            sys.stderr.write(open(os.path.join(work, "sim.err")).read()[-2000:])
        if os.environ.get("KEEP"):
            print("work in", work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return failures


def main():
    # rb and sb discard their input at fixed moments of wall time; on a host
    # too loaded to keep the pseudo-terminal at pace a transfer can fall out
    # of step. One whole new run decides; a fault of ours fails both.
    failures = run()
    if failures:
        print("first run failed, running once more:\n  " + "\n  ".join(failures))
        failures = run()
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("ymodem %s ok" % DIRECTION)


main()
