"""The instrument's chemistry for corvanel-data, and calibration against
reference samples.

The arithmetic is the firmware's own: sampling/chemistry.cpp, built with the
firmware's flags into a small host program (tools/chemistry_helper.cpp) that
answers requests on a pipe. Nothing here recomputes pH or E0 by itself.
"""
import csv
import datetime as dt
import re
import subprocess

import numpy as np

from host_helper import HelperError, helper_path

SOURCES = ["tools/chemistry_helper.cpp", "sampling/chemistry.cpp", "base/sysdata.cpp"]
HEADERS = ["sampling/chemistry.h", "base/sysdata.h"]
FLAGS = ["-ffp-contract=off", "-fno-exceptions", "-fno-rtti"]


class ChemistryError(Exception):
    pass


def _fmt(x):
    return "%.9g" % x


def ask(requests):
    """Answers of the chemistry program to REQUESTS (lists of words): one list of floats each."""
    if not requests:
        return []
    try:
        program = helper_path("corvanel-chemistry", SOURCES, HEADERS, "CORVANEL_CHEMISTRY", FLAGS)
    except HelperError as e:
        raise ChemistryError(str(e))
    text = "".join(" ".join(w if isinstance(w, str) else _fmt(w) for w in r) + "\n" for r in requests)
    run = subprocess.run([program], input=text, capture_output=True, text=True)
    lines = run.stdout.splitlines()
    if run.returncode != 0 or len(lines) != len(requests) or any(l.startswith("error") for l in lines):
        raise ChemistryError("the chemistry program failed: %s" % (run.stderr or next(
            (l for l in lines if l.startswith("error")), "%d answers to %d requests" % (len(lines), len(requests)))))
    return [[float(w) for w in l.split()] for l in lines]


def temperatures(vtherm, tc_offset):
    return np.array([r[0] for r in ask([["temp", v, o] for v, o in zip(vtherm, tc_offset)])])


def ph_int(eint, tc, e0int25):
    return np.array([r[0] for r in ask([["phint", e, t, e0] for e, t, e0 in zip(eint, tc, e0int25)])])


def eint(ph, tc, e0int25):
    """The internal reference voltage from which the unit's equation gives PH at TC."""
    return np.array([r[0] for r in ask([["eint", p, t, e0] for p, t, e0 in zip(ph, tc, e0int25)])])


def ph_ext(eext, tc, salt, e0ext25):
    return np.array([r[0] for r in ask([["phext", e, t, s, e0] for e, t, s, e0 in zip(eext, tc, salt, e0ext25)])])


def calibrate(ph, vint, vext, tc, salt):
    """E0int25 and E0ext25 (arrays) that make the equations return PH."""
    answers = ask([["calib", p, vi, ve, t, s] for p, vi, ve, t, s in zip(ph, vint, vext, tc, salt)])
    return np.array([a[0] for a in answers]), np.array([a[1] for a in answers])


# ---------------------------------------------------------------- reference samples

ISO = re.compile(r"^(\d{4}-\d\d-\d\d)[T ](\d\d:\d\d(?::\d\d(?:\.\d+)?)?)(Z|[+-]\d\d:?\d\d)?$")


def parse_iso(text):
    """An ISO 8601 time: (naive datetime, offset as timedelta or None when no zone is given)."""
    m = ISO.match(text.strip())
    if not m:
        raise ValueError("not an ISO 8601 time (YYYY-MM-DDTHH:MM[:SS][Z|+HH:MM]): %r" % text)
    clock = dt.datetime.fromisoformat(m.group(1) + "T" + m.group(2))
    zone = m.group(3)
    if zone is None:
        return clock, None
    if zone == "Z":
        return clock, dt.timedelta(0)
    sign = -1 if zone[0] == "-" else 1
    digits = zone[1:].replace(":", "")
    return clock, sign * dt.timedelta(hours=int(digits[:2]), minutes=int(digits[2:]))


COLUMN_NAMES = {
    "time": ("time", "date_time", "datetime", "sample_time"),
    "ph": ("ph", "ph_total", "ph_lab", "reference_ph"),
    "temperature": ("temperature", "temperature_c", "temp", "t"),
    "salinity": ("salinity", "sal", "s", "salinity_psu"),
}


def read_samples(path):
    """Reference samples of a CSV file: [(line, clock, offset or None, pH, T or None, S or None)]."""
    try:
        with open(path, newline="") as f:
            rows = list(csv.reader(line for line in f if line.strip() and not line.lstrip().startswith("#")))
    except OSError as e:
        raise ChemistryError("%s: %s" % (path, e.strerror))
    if not rows:
        raise ChemistryError("%s: no reference samples" % path)
    header = [h.strip().lower() for h in rows[0]]
    where = {}
    for key, names in COLUMN_NAMES.items():
        for k, h in enumerate(header):
            if h in names:
                where[key] = k
    if "time" not in where or "ph" not in where:
        raise ChemistryError("%s: the first line must name the columns: time, pH and optionally temperature "
                             "and salinity (found %s)" % (path, ", ".join(rows[0])))
    samples = []
    for n, row in enumerate(rows[1:], 2):
        cell = lambda key: row[where[key]].strip() if key in where and where[key] < len(row) else ""
        try:
            clock, offset = parse_iso(cell("time"))
            ph = float(cell("ph"))
            t = float(cell("temperature")) if cell("temperature") else None
            s = float(cell("salinity")) if cell("salinity") else None
        except ValueError as e:
            raise ChemistryError("%s line %d: %s" % (path, n, e))
        samples.append((n, clock, offset, ph, t, s))
    return samples


def fit_e0(seconds, e0, drift):
    """The E0 model through the samples' E0 values: (a, b) with E0(t) = a + b * (t - seconds[0]) (b in V/s)."""
    seconds, e0 = np.asarray(seconds, float), np.asarray(e0, float)
    if drift == "linear":
        if len(e0) < 2 or np.ptp(seconds) == 0:
            raise ChemistryError("a linear drift needs reference samples at two times at least")
        b, a = np.polyfit(seconds - seconds[0], e0, 1)
        return a, b
    return float(np.mean(e0)), 0.0
