#!/usr/bin/python3
"""Deployments in a sensor world given as seawater: the records carry the
world's pH and temperature, sample by sample, to within the record's printed
digits and the converter's resolution.

Cases: constant water (pH 7.90, 12.5 C, salinity 34.8); daily cycles of pH
and temperature; a mooring's series played back from a CSV file; a sensor
whose internal reference potential drifts, which the recorded pH shows as
the firmware's equations say (the firmware keeps its configured E0).

The world's truth is computed here on its own from the world's lines. A
record is stamped when its readings begin: the thermistor is read about 1 s
after the stamp, the internal reference about 3 s after it, and the firmware
computes pH with the temperature it read. So a recorded temperature must lie
within the world's over the thermistor's window, and a recorded pH within
what the firmware's equation gives for the electrode at a moment of its
window and the temperature at one of the thermistor's, give or take the
printed rounding and one converter code (4.3e-6 pH at 12.5 C: the averaged
code is truncated, and the firmware's volts per code differ from the
converter's by one part in 2^23).

usage: seawater_world.py CORVANEL-SIM [CASE] [--days N] [--report]
  --report prints the largest differences from the truth at the stamp and
  within the reading's window, instead of failing beyond the tolerance.
"""
import math
import os
import subprocess
import sys
import tempfile
from datetime import datetime, timedelta, timezone

sim = os.path.abspath(sys.argv[1])
args = sys.argv[2:]
only = [a for a in args if not a.startswith("--") and not a.isdigit()]
days = float(args[args.index("--days") + 1]) if "--days" in args else 1.0
report = "--report" in args

START = datetime(2024, 5, 1, tzinfo=timezone.utc)
E0_CONFIGURED = -1.40                 # the factory Eo_int_25C the firmware computes with
K_CODE = 2.048 / 8388607              # volts per code of the isolated converter at gain 1


def nernst(tc):
    return (tc + 273.15) * 8.31451 / 96487.0 * 2.302585


def daily(amplitude, peak_hour, period_h=24.0):
    """A cosine of the clock with its maximum at peak_hour (hours after midnight)."""
    def f(t):
        hours = (t - START).total_seconds() / 3600.0 - peak_hour
        return amplitude * math.cos(2 * math.pi * hours / period_h)
    return f


# A mooring's day: ten-minute rows, a tide and a front.
SERIES_ROWS = [(START + timedelta(minutes=10 * i),
                7.95 - 0.04 * math.sin(i / 9.0) - (0.03 if i > 80 else 0.0),
                11.0 + 1.2 * math.sin(i / 13.0) + (0.6 if i > 80 else 0.0)) for i in range(0, 6 * 30)]


def series_at(column):
    def f(t):
        if t <= SERIES_ROWS[0][0]:
            return SERIES_ROWS[0][column]
        for a, b in zip(SERIES_ROWS, SERIES_ROWS[1:]):
            if a[0] <= t <= b[0]:
                x = (t - a[0]).total_seconds() / (b[0] - a[0]).total_seconds()
                return a[column] + x * (b[column] - a[column])
        return SERIES_ROWS[-1][column]
    return f


def e_int(ph, tc, e0):
    return e0 + (tc - 25.0) * -0.0011012 + nernst(tc) * ph


def recorded_ph(v, tc):
    """The firmware's calc_pHint at its configured E0, of the voltage as it
    reads it: the converter's codes are 2.048 V / 2^23, the firmware takes
    them as 2.048 V / (2^23 - 1)."""
    return (v * 8388608 / 8388607 - (E0_CONFIGURED + (tc - 25.0) * -0.0011012)) / nernst(tc)


# name: (world file, truth of (pH, temperature, the sensor's E0 at 25 C) at a time)
CASES = {
    "constant": ("ph 7.90\ntemperature 12.5\nsalinity 34.8\n",
                 lambda t: (7.90, 12.5, -1.40)),
    "daily_cycle": ("ph 7.90 daily 0.05 peak 15:00\ntemperature 12.5 daily 1.5 peak 14:30\nsalinity 34.8\n",
                    lambda t: (7.90 + daily(0.05, 15.0)(t), 12.5 + daily(1.5, 14.5)(t), -1.40)),
    "series": ("series mooring.csv\nsalinity 33.1\n",
               lambda t: (series_at(1)(t), series_at(2)(t), -1.40)),
    # 1 mV a day: the firmware, still at E0 -1.40 V, records a pH falling by 1 mV / S_T a day.
    "drifting_reference": ("ph 7.90\ntemperature 12.5\nsalinity 34.8\neo_int_25c -1.40 drift -0.001/d\n",
                           lambda t: (7.90, 12.5, -1.40 - 0.001 * (t - START).total_seconds() / 86400.0)),
}
THERMISTOR_WINDOW = [s / 10 for s in range(5, 21)]   # seconds after the stamp
ELECTRODE_WINDOW = [s / 10 for s in range(20, 46)]


def run(name, world, truth):
    work = tempfile.mkdtemp(prefix="corvanel-sea-")
    with open(os.path.join(work, "world.txt"), "w") as f:
        f.write(world)
    with open(os.path.join(work, "mooring.csv"), "w") as f:
        f.write("time,ph,temperature\n")
        for t, ph, tc in SERIES_ROWS:
            f.write(f"{t.strftime('%Y-%m-%dT%H:%M:%SZ')},{ph:.6f},{tc:.4f}\n")
    with open(os.path.join(work, "deploy.scn"), "w") as f:
        f.write('expect "Starting deployment..." within 40s\nidle %gh\n' % (days * 24))
    out = subprocess.run([sim, "--board", os.path.join(work, "board"), "--world", os.path.join(work, "world.txt"),
                          "--set-clock", START.strftime("%Y-%m-%d %H:%M:%S"), "--script",
                          os.path.join(work, "deploy.scn")], capture_output=True, text=True, timeout=600)
    subprocess.run(["rm", "-rf", work])
    if out.returncode != 0:
        print(f"{name}: simulator status {out.returncode}\n{out.stderr[-2000:]}")
        return False
    records = [line.split("\t") for line in out.stdout.splitlines() if line.startswith("#")]
    if len(records) < days * 144 - 1:
        print(f"{name}: {len(records)} records")
        return False
    worst = {"ph_stamp": 0.0, "t_stamp": 0.0, "ph_window": 0.0, "t_window": 0.0}
    ok = True
    for r in records:
        stamp = datetime.strptime(r[1], "%m/%d/%Y %H:%M:%S").replace(tzinfo=timezone.utc)
        tc_rec, ph_rec = float(r[20]), float(r[21])
        ph0, tc0, _ = truth(stamp)
        at = lambda seconds: truth(stamp + timedelta(seconds=seconds))
        tcs = [at(s)[1] for s in THERMISTOR_WINDOW]
        electrode = [e_int(*at(s)) for s in ELECTRODE_WINDOW]
        phs = [recorded_ph(v, tc) for v in electrode for tc in tcs]
        tol_t = 0.0005 + 5e-5  # printed rounding; the fit in single precision (its constant term alone 3e-5)
        tol_ph = 1e-6 + K_CODE / nernst(tc0)  # printed and single-precision rounding, one code
        off_t = max(0.0, min(tcs) - tc_rec, tc_rec - max(tcs))
        off_ph = max(0.0, min(phs) - ph_rec, ph_rec - max(phs))
        ph0 = recorded_ph(e_int(*truth(stamp)), tc0) if name == "drifting_reference" else ph0
        worst["ph_stamp"] = max(worst["ph_stamp"], abs(ph_rec - ph0))
        worst["t_stamp"] = max(worst["t_stamp"], abs(tc_rec - tc0))
        worst["ph_window"] = max(worst["ph_window"], off_ph)
        worst["t_window"] = max(worst["t_window"], off_t)
        if not report and (off_t > tol_t or off_ph > tol_ph):
            print(f"{name}: record {r[0]} at {r[1]}: pH {ph_rec} temperature {tc_rec}; the world gives "
                  f"pH {min(phs):.6f}..{max(phs):.6f} (tolerance {tol_ph:.1e}), "
                  f"temperature {min(tcs):.4f}..{max(tcs):.4f} (tolerance {tol_t})")
            ok = False
            break
    if report:
        print(f"{name}: {len(records)} records over {days:g} days; largest difference from the world at the "
              f"record's stamp: pH {worst['ph_stamp']:.2e}, temperature {worst['t_stamp']:.2e} C; "
              f"outside the world's values during the reading: pH {worst['ph_window']:.2e}, "
              f"temperature {worst['t_window']:.2e} C")
    return ok


failed = [name for name, (world, truth) in CASES.items() if (not only or name in only) and not run(name, world, truth)]
if failed:
    print("FAIL:", ", ".join(failed))
    sys.exit(1)
print("ok")
