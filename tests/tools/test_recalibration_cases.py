"""corvanel-data's recalibration on a small data file of its own
(data/five_records.txt: five records of a deployment in GMT, a sampling period
of 600 s, each with its own reference voltages; the last two 900 s and
901 s after the one before): reference samples' time zones, their place
between two records and the weights of each, the gap a sample may not fall
in; and the UTC offsets the tool reads."""
import datetime as dt
import os
import re

import pytest

from conftest import HERE, run_tool  # first: it puts tools/ on the path
from corvanel_data import common
import data_chemistry

DATA = os.path.join(HERE, "data", "five_records.txt")


def report(tmp_path, samples, check=True):
    path = tmp_path / "bottles.csv"
    path.write_text("time,pH\n" + samples)
    return run_tool("corvanel-data", "recalibrate", DATA, "--reference", path, check=check)


def sample_rows(text):
    """(time, Vint) of each reference sample line of the report."""
    return [(m.group(1), float(m.group(2)))
            for m in re.finditer(r"(?m)^  (2026-\S+) +[\d.]+ +[\d.]+ +[\d.]+ +(-?[\d.]+) ", text)]


def test_zones_and_the_weights_of_the_records_either_side(tmp_path):
    out = report(tmp_path, "2026-04-30T20:32:30-03:30,8.0\n"   # 00:02:30 UTC: a quarter of the way
                           "2026-05-01T05:49:00+0530,8.0\n"    # 00:19:00 UTC: nine tenths
                           "2026-05-01T00:20:00Z,8.0\n"        # on a record
                           "2026-05-01T00:31:15,8.0\n")        # no zone: the records' (GMT); three quarters
    rows = sample_rows(out.stdout)
    assert [t for t, _ in rows] == ["2026-05-01T00:02:30Z", "2026-05-01T00:19:00Z", "2026-05-01T00:20:00Z",
                                    "2026-05-01T00:31:15Z"], out.stdout
    want = [-0.90 * 0.75 - 0.94 * 0.25, -0.94 * 0.1 - 0.92 * 0.9, -0.92, -0.92 * 0.25 - 0.96 * 0.75]
    assert [v for _, v in rows] == pytest.approx(want, abs=2e-6), out.stdout


def test_a_sample_in_a_gap_is_refused_at_one_and_a_half_periods(tmp_path):
    # 900 s between the third and fourth records is no gap; 901 s between the last two is.
    assert len(sample_rows(report(tmp_path, "2026-05-01T00:27:30Z,8.0\n").stdout)) == 1
    out = report(tmp_path, "2026-05-01T00:40:00Z,8.0\n", check=False)
    assert out.returncode == 1 and "line 2: the sample falls in a gap of the records" in out.stderr, out.stderr


def test_reference_sample_times():
    parse = data_chemistry.parse_iso
    t = dt.datetime(2026, 5, 1, 12, 0)
    hm = lambda h, m: dt.timedelta(hours=h, minutes=m)  # noqa: E731
    cases = [("2026-05-01T12:00:00-03:30", -hm(3, 30)), ("2026-05-01T12:00-0330", -hm(3, 30)),
             ("2026-05-01 12:00:00+05:45", hm(5, 45)), ("2026-05-01T12:00:00Z", hm(0, 0)),
             ("2026-05-01T12:00:00+00:00", hm(0, 0)), ("2026-05-01T12:00:00-00:30", -hm(0, 30)),
             ("2026-05-01T12:00:00", None)]
    for text, zone in cases:
        assert parse(text) == (t, zone), text
    for bad in ("2026-05-01", "01/05/2026 12:00", "2026-05-01T12:00:00+3"):
        with pytest.raises(ValueError):
            parse(bad)


def test_utc_offsets_and_their_names():
    hm = lambda h, m: dt.timedelta(hours=h, minutes=m)  # noqa: E731
    for text, offset, name in [("-03:30", -hm(3, 30), "UTC-03:30"), ("-0330", -hm(3, 30), "UTC-03:30"),
                               ("-3:30", -hm(3, 30), "UTC-03:30"), ("+05:45", hm(5, 45), "UTC+05:45"),
                               ("UTC+14", hm(14, 0), "UTC+14:00"), ("-8", -hm(8, 0), "UTC-08:00"),
                               ("0", hm(0, 0), "UTC"), ("-00:30", -hm(0, 30), "UTC-00:30")]:
        assert common.parse_offset(text) == offset, text
        assert common.offset_name(offset) == name, text
    for bad in ("15", "+05:60", "3.5", "", "+1:3"):
        with pytest.raises(common.UserError):
            common.parse_offset(bad)


def test_other_column_names_and_the_sample_temperature_and_salinity(tmp_path):
    path = tmp_path / "lab.csv"
    path.write_text("# bottles of the first cast\nSample_Time,pH_total,Temperature_C,Salinity_PSU\n"
                    "2026-05-01T00:10:00Z,8.0,12.5,33.25\n")
    out = run_tool("corvanel-data", "recalibrate", DATA, "--reference", path).stdout
    assert re.search(r"(?m)^  2026-05-01T00:10:00Z +8\.0000 +12\.500 +33\.250 +-0\.940000 ", out), out
    linear = run_tool("corvanel-data", "recalibrate", DATA, "--reference", path, "--drift", "linear", check=False)
    assert linear.returncode == 1 and "a linear drift needs reference samples at two times" in linear.stderr
