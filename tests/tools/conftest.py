"""Fixtures of the tools' tests: the tools run as a user runs them, on data
made by real deployments of the simulated board.

CTest passes the simulator in CORVANEL_SIM and the layout program that
corvanel-settings and corvanel-data read in CORVANEL_SETTINGS_LAYOUT; run by
hand, the sim preset's build is used.
"""
import csv
import io
import os
import re
import subprocess
import sys
import types

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PYTHON = "/usr/bin/python3"
# corvanel-data's package (corvanel_data) and the helpers beside it, for the
# tests that call their functions.
TOOLS = os.path.join(ROOT, "tools")
if TOOLS not in sys.path:
    sys.path.insert(0, TOOLS)


def run_tool(name, *args, check=True):
    """Runs tools/NAME with ARGS; the completed process, text output."""
    proc = subprocess.run([PYTHON, os.path.join(ROOT, "tools", name), *map(str, args)],
                          capture_output=True, text=True, encoding="latin-1")
    if check and proc.returncode != 0:
        pytest.fail("%s %s failed (%d):\n%s" % (name, " ".join(map(str, args)), proc.returncode, proc.stderr))
    return proc


def load_tool(name):
    """Imports tools/NAME (a script without a .py name) as a module, its
    helper modules beside it importable, for tests that call its functions.

    The module is named "tools/NAME", which no import statement can name, so
    it never stands in for a module or package beside it (corvanel-data's
    package corvanel_data)."""
    path = os.path.join(TOOLS, name)
    module = types.ModuleType("tools/" + name)
    module.__file__ = path
    sys.modules[module.__name__] = module
    with open(path, encoding="utf-8") as f:
        exec(compile(f.read(), path, "exec"), module.__dict__)
    return module


def csv_rows(text):
    """The rows of corvanel-data's CSV output, the provenance's comment lines above them left out."""
    return list(csv.DictReader(io.StringIO("".join(l for l in text.splitlines(True) if not l.startswith("#")))))


def csv_comments(text):
    return [l[2:] for l in text.splitlines() if l.startswith("# ")]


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


def edit_settings(text, **values):
    """TEXT, a settings file, with the lines of VALUES' fields replaced."""
    for name, value in values.items():
        text, n = re.subn(r"(?m)^%s = .*$" % name, lambda _: "%s = %s" % (name, value), text)
        assert n == 1, name
    return text


def set_board(board, **values):
    """Changes settings of the board's EEPROM with corvanel-settings, as an operator would."""
    eeprom = os.path.join(board, "eeprom.bin")
    text = edit_settings(run_tool("corvanel-settings", "read", eeprom).stdout, **values)
    path = os.path.join(board, "settings.txt")
    with open(path, "w") as f:
        f.write(text)
    run_tool("corvanel-settings", "write", path, "-o", eeprom)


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
    set_board(board, sampling_period=60, pumpon_time=0)
    capture = run_sim(sim, board, "deployment_one.scn", "--set-clock", "2026-03-15 12:00:00")
    kept = "ABCFUV"
    set_board(board, data_cfg=kept, GMT=0)
    run_sim(sim, board, "deployment_two.scn")
    image = board / "sdcard.img"
    d = types.SimpleNamespace(work=work, board=board, image=image, capture=work / "capture.txt",
                              data=work / "DATA.TXT", errors=work / "ERROR.TXT", fields=["ABCDEFGHIJKLMNOPQRSTUV", kept])
    d.capture.write_bytes(capture)
    d.data.write_bytes(mtype(image, "DATA.TXT"))
    d.errors.write_bytes(mtype(image, "ERROR.TXT"))
    return d


@pytest.fixture(scope="session")
def ocean(sim, tmp_path_factory):
    """Two deployments in simulated seawater of pH 8.05 and 15 C, on boards of their own.

    drift: three days, a sample every ten minutes, in seawater whose world
    (ocean_drift.world) drifts the sensor's reference potentials by +2 mV a
    day from the start; qc: six hours, a sample a minute, with a spike, an
    out-of-range temperature and a stuck signal injected in volts
    (ocean_qc.scn).
    """
    work = tmp_path_factory.mktemp("ocean")
    images = {}
    for name, period, world in (("drift", 600, ["--world", os.path.join(HERE, "ocean_drift.world")]),
                                ("qc", 60, [])):
        board = work / name
        run_sim(sim, board, "/dev/null")
        set_board(board, sampling_period=period, pumpon_time=0)
        run_sim(sim, board, "ocean_%s.scn" % name, "--set-clock", "2026-05-01 00:00:00", *world)
        images[name] = board / "sdcard.img"
    return types.SimpleNamespace(work=work, ph=8.05, e0_drift_per_day=0.002, **images)
