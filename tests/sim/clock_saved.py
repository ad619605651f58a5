#!/usr/bin/python3
"""Board files are saved while the simulator waits at the console: a clock
set in the configuration menu is in hibernate.txt within a wall second or
two, so a simulator killed then (SIGKILL: no exit handler runs) keeps it,
and the next run starts from it.

usage: clock_saved.py CORVANEL-SIM
"""
import datetime
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "storage"))
from lrzsz_session import Failure, Session  # noqa: E402

SET = datetime.datetime(2030, 1, 2, 3, 4, 5)
COUNT = int((SET - datetime.datetime(1900, 1, 1)).total_seconds())  # the RTC counts from 1900


def rtc_saved(board):
    try:
        for line in open(os.path.join(board, "hibernate.txt")):
            if line.startswith("rtc "):
                return int(line.split()[1])
    except OSError:
        pass
    return None


def main():
    sim = sys.argv[1]
    work = tempfile.mkdtemp(prefix="corvanel-clock-")
    session = None
    try:
        session = Session(sim, work, 1)
        session.expect("Press enter to bring up main menu")
        session.send("\r")
        session.expect("Enter Selection: ")
        session.send("1\r")
        session.expect("Enter Selection [9]: ")
        session.send("1\r")
        session.expect("[N]? ")
        session.send("y\r")
        session.expect("]: ")
        session.send(SET.strftime("%m/%d/%y %H:%M:%S") + "\r")
        session.expect("Time now: ")
        # Still in the menu: the file follows within about a wall second.
        end = time.monotonic() + 10
        while not (rtc_saved(session.board) or 0) >= COUNT:
            if time.monotonic() > end:
                raise Failure("hibernate.txt still has rtc %s, the clock set is %d" % (rtc_saved(session.board), COUNT))
            time.sleep(0.05)
        session.proc.send_signal(signal.SIGKILL)
        session.proc.wait()
        os.close(session.fd)
        session = None
        # The next run's clock: the one set, and the wall seconds since.
        scn = os.path.join(work, "check.scn")
        with open(scn, "w") as f:
            f.write('expect-clock "%s" within 30s\n' % SET.strftime("%Y-%m-%d %H:%M:%S"))
        r = subprocess.run([sim, "--board", os.path.join(work, "board"), "--script", scn], capture_output=True,
                           text=True)
        if r.returncode != 0:
            raise Failure("the next run's clock: " + r.stderr[-600:])
    except Failure as e:
        print("FAIL:", e)
        return 1
    finally:
        if session:
            session.close()
        shutil.rmtree(work, ignore_errors=True)
    print("ok: the clock set at the console survived SIGKILL")
    return 0


sys.exit(main())
