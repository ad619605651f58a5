"""Fixtures of the tools' tests: the tools run as a user runs them, on data
made by real deployments of the simulated board.

CTest passes the simulator in CORVANEL_SIM; run by hand, the sim preset's
build is used.
"""
import os
import subprocess
import types

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PYTHON = "/usr/bin/python3"


def run_tool(name, *args, check=True):
    """Runs tools/NAME with ARGS; the completed process, text output."""
    proc = subprocess.run([PYTHON, os.path.join(ROOT, "tools", name), *map(str, args)],
                          capture_output=True, text=True, encoding="latin-1")
    if check and proc.returncode != 0:
        pytest.fail("%s %s failed (%d):\n%s" % (name, " ".join(map(str, args)), proc.returncode, proc.stderr))
    return proc


def mtype(image, name):
    return subprocess.run(["mtype", "-i", str(image), "::" + name], check=True, capture_output=True,
                          env=dict(os.environ, MTOOLS_SKIP_CHECK="1")).stdout


@pytest.fixture(scope="session")
def sim():
    path = os.environ.get("CORVANEL_SIM", os.path.join(ROOT, "build", "sim", "corvanel-sim"))
    if not os.access(path, os.X_OK):
        pytest.fail("no simulator at %s (build the sim preset, or set CORVANEL_SIM)" % path)
    return path


def run_sim(sim, board, scenario, *options):
    proc = subprocess.run([sim, "--board", str(board), *options, "--script", os.path.join(HERE, scenario)],
                          capture_output=True)
    if proc.returncode != 0:
        pytest.fail("%s failed:\n%s" % (scenario, proc.stderr.decode("latin-1")))
    return proc.stdout


def set_record_bytes(board, offset, data):
    """Changes bytes of the configuration record in the board's EEPROM image."""
    with open(os.path.join(board, "eeprom.bin"), "r+b") as f:
        f.seek(0x400 + offset)
        f.write(bytes(data))


@pytest.fixture(scope="session")
def deployments(sim, tmp_path_factory):
    """Two deployments on one simulated board, a sample a minute without pump time.

    The first records all 22 fields in GMT and is captured on the console
    ("gh" and "gdata"); the second records A, B, C, F, U and V in local time,
    loses three samples while the card is out and ends on a low battery.
    """
    work = tmp_path_factory.mktemp("deployments")
    board = work / "board"
    run_sim(sim, board, "/dev/null")
    set_record_bytes(board, 4, (60).to_bytes(4, "little"))    # sampling period 60 s
    set_record_bytes(board, 16, (0).to_bytes(4, "little"))    # pump on time 0 s
    capture = run_sim(sim, board, "deployment_one.scn", "--set-clock", "2026-03-15 12:00:00")
    kept = "ABCFUV"
    set_record_bytes(board, 344, [1 if chr(65 + i) in kept else 0 for i in range(22)])
    set_record_bytes(board, 334, [0])                          # clock in local time
    run_sim(sim, board, "deployment_two.scn")
    image = board / "sdcard.img"
    d = types.SimpleNamespace(work=work, board=board, image=image, capture=work / "capture.txt",
                              data=work / "DATA.TXT", errors=work / "ERROR.TXT", fields=["ABCDEFGHIJKLMNOPQRSTUV", kept])
    d.capture.write_bytes(capture)
    d.data.write_bytes(mtype(image, "DATA.TXT"))
    d.errors.write_bytes(mtype(image, "ERROR.TXT"))
    return d
