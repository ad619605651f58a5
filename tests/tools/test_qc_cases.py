"""corvanel-data's quality control, test by test, each on a small series of
its own with the flags it must give (1 pass, 2 not evaluated, 3 suspect,
4 fail, 9 missing): the QARTOD tests on both sides of their thresholds, each
month of the climatology, the segments the neighbour tests stop at, the
sensor diagnostics and the aggregate flag; and the thresholds file."""
import datetime as dt

import numpy as np
import pytest

from conftest import load_tool

P, N, S, F, M = 1, 2, 3, 4, 9
NAN = float("nan")


@pytest.fixture(scope="module")
def qc():
    return load_tool("corvanel-data").data_qc


def flags(a):
    return [int(x) for x in a]


def every(n, seconds=600.0):
    return np.arange(n) * seconds


def test_gross_range(qc):
    th = {"gross_range_fail": (0.0, 14.0), "gross_range_suspect": (6.5, 9.0)}
    x = np.array([-0.01, 0.0, 6.49, 6.5, 8.0, 9.0, 9.01, 14.0, 14.01])
    assert flags(qc.gross_range(x, th)) == [F, S, S, P, P, P, S, S, F]


def test_climatology_each_month(qc, tmp_path):
    # Month M expects M to M + 0.5; the whole year 0 to 100.
    path = tmp_path / "months.ini"
    path.write_text("[ph]\nclimatology = 0 100\n" +
                    "".join("climatology_%02d = %d %d.5\n" % (m, m, m) for m in range(1, 13)))
    th = qc.load_thresholds(str(path))["ph"]
    months = np.array([m for m in range(1, 13) for _ in range(3)] + [0, 0])
    x = np.array([v for m in range(1, 13) for v in (m + 0.25, m + 0.75, m - 0.25)] + [50.0, 101.0])
    want = [f for _ in range(1, 13) for f in (P, S, S)] + [P, S]  # no month: the whole year's span
    assert flags(qc.climatology(x, th, months)) == want
    clock = [dt.datetime(2026, m, 28, 23, 59) for m in range(1, 13)] + [None]
    assert list(qc.months_of(clock)) == list(range(1, 13)) + [0]
    del th["climatology"]
    assert flags(qc.climatology(x[:3], th, months[:3])) == [N, N, N], "no climatology: not evaluated"


def test_segments_at_deployments_and_gaps(qc):
    dep = np.array([0, 0, 0, 0, 1, 1])
    times = np.array([0, 600, 1500, 2401, 2500, NAN])
    period = np.full(6, 600.0)
    # 900 s is no gap (1.5 periods), 901 s is; a new deployment; no time: no gap known.
    assert list(qc.segments_of(dep, times, period)) == [0, 0, 0, 1, 2, 2]


def test_spike(qc):
    th = {"spike_suspect": 0.02, "spike_fail": 0.1}
    x = np.array([8.0, 8.0, 8.05, 8.0, 8.0, 8.3, 8.0, 8.01, 8.02, 8.03, 8.0])
    seg = np.zeros(len(x), dtype=int)
    seg[10] = 1  # the last one after a break
    # the neighbours of a spike and a steady trend pass; the ends and the
    # record before a break are not evaluated
    assert flags(qc.spike(x, th, seg)) == [N, P, S, P, P, F, P, P, P, N, N]
    x[6] = NAN  # its neighbours have no pair to compare with (run_tests marks it missing)
    f = flags(qc.spike(x, th, seg))
    assert (f[5], f[7]) == (N, N)


def test_rate_of_change(qc):
    th = {"rate_of_change": 0.5}  # per hour
    x = np.array([8.0, 8.08, 8.0, 8.1, 8.2])
    times = every(5)
    seg = np.array([0, 0, 0, 0, 1])
    # 0.48 an hour passes, 0.6 is suspect; none before the first record or across a break
    assert flags(qc.rate_of_change(x, th, seg, times)) == [N, P, P, S, N]


def test_flat_line(qc):
    th = {"flat_line_tolerance": 0.001, "flat_line_suspect_hours": 1, "flat_line_fail_hours": 1.5}
    x = np.array([8.0] * 13 + [8.0005, 8.01] + [8.01] * 6)
    times = every(len(x))
    want = [P] * 6 + [S] * 3 + [F] * 5 + [P] * 6 + [S]
    assert flags(qc.flat_line(x, th, np.zeros(len(x), dtype=int), times)) == want
    seg = np.zeros(len(x), dtype=int)
    seg[6:] = 1  # a break starts the count again
    assert flags(qc.flat_line(x, th, seg, times))[:13] == [P] * 12 + [S]
    assert flags(qc.flat_line(x, dict(th, flat_line_tolerance=-1), seg, times)) == [N] * len(x)


def test_missing_values_are_missing_in_every_test(qc):
    th = qc.load_thresholds()["ph"]
    x = np.array([8.0, NAN, 8.0, 8.0])
    out = qc.run_tests(x, th, np.zeros(4, dtype=int), every(4), np.ones(4, dtype=int))
    assert sorted(out) == sorted(qc.TESTS)
    for test, f in out.items():
        assert int(f[1]) == M, test


def test_battery(qc):
    th = {"suspect_margin": 0.3}
    volts = np.array([5.9, 6.0, 6.2, 6.3, 6.31, NAN, 7.0])
    low = np.array([6.0] * 6 + [NAN])
    assert flags(qc.battery(volts, low, th)) == [F, F, S, S, P, M, N]


def test_humidity_above_its_limits_and_its_rise_over_the_baseline(qc):
    th = {"suspect": 60, "fail": 80, "rise_suspect": 10, "baseline_hours": 24}
    h = 3600.0
    # Deployment 0: 20 % over its first day, then a rise of 11 (suspect) and of 9 (not);
    # deployment 1 starts at 31 %, its own baseline, and rises by 11 a day on;
    # then the limits.
    percent = np.array([20, 20, 20, 31, 29, 31, 31, 42, 61, 81, NAN])
    times = np.array([0, 12, 24, 30, 36, 40, 41, 66, 67, 68, 69]) * h
    dep = np.array([0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1])
    assert flags(qc.humidity(percent, times, dep, th)) == [P, P, P, S, P, P, P, S, S, F, M]


def test_references_diverging_from_their_baseline(qc):
    th = {"divergence_suspect": 0.005, "divergence_fail": 0.02, "baseline_hours": 24}
    vint = np.array([-0.93, -0.93, -0.924, -0.936, -0.952, -0.90, NAN])
    vext = np.full(7, -0.89)
    times = np.array([0, 3600, 90000, 90600, 91200, 91800, 92400], dtype=float)
    dep = np.zeros(7, dtype=int)
    assert flags(qc.references(vint, vext, times, dep, th)) == [P, P, S, S, F, F, M]


def test_aggregate_is_the_worst_flag(qc):
    sets = [np.array([P, P, N, S, N, P]), np.array([P, S, N, F, P, N])]
    missing = np.array([False, False, False, False, False, True])
    assert flags(qc.aggregate(sets, missing)) == [P, S, N, F, P, M]


def test_thresholds_file(qc, tmp_path):
    path = tmp_path / "th.ini"
    path.write_text("[ph]\nspike_fail = 0.2  # wider\nclimatology_12 = 7.9 8.1\n[humidity]\nrise_suspect = 5\n")
    th = qc.load_thresholds(str(path))
    assert th["ph"]["spike_fail"] == 0.2 and th["ph"]["climatology_12"] == (7.9, 8.1)
    assert th["humidity"]["rise_suspect"] == 5 and th["ph"]["spike_suspect"] == 0.02, "the rest as by default"
    for text, why in [("[ph]\nclimatology_13 = 1 2\n", "no threshold"), ("[oxygen]\nx = 1\n", "unknown section"),
                      ("[ph]\nclimatology_01 = 7\n", "two numbers"), ("[ph]\nspike_fail = 1 2\n", "one number"),
                      ("[ph]\nspike_fail = high\n", "not a number")]:
        path.write_text(text)
        with pytest.raises(qc.ThresholdError, match=why):
            qc.load_thresholds(str(path))
