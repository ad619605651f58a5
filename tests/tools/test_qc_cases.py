"""corvanel-data's quality control (corvanel_data.qartod), test by test, each
on a small series of its own with the flags it must give (1 pass, 2 not
evaluated, 3 suspect, 4 fail, 9 missing): the QARTOD tests on both sides of
their thresholds, each month of the climatology, the segments the neighbour
tests stop at, the sensor diagnostics and the aggregate flag; and the YAML
configuration file."""
import datetime as dt

import numpy as np
import pytest

import conftest  # noqa: F401 (puts tools/ on the path)
from corvanel_data import qartod as qc

P, N, S, F, M = 1, 2, 3, 4, 9
NAN = float("nan")


def flags(a):
    return [int(x) for x in a]


def every(n, seconds=600.0):
    return np.arange(n) * seconds


def test_gross_range():
    th = {"gross_range": {"fail": [0.0, 14.0], "suspect": [6.5, 9.0]}}
    x = np.array([-0.01, 0.0, 6.49, 6.5, 8.0, 9.0, 9.01, 14.0, 14.01])
    assert flags(qc.gross_range(x, th)) == [F, S, S, P, P, P, S, S, F]


def test_climatology_each_month(tmp_path):
    # Month M expects M to M + 0.5; the whole year, listed first, 0 to 100.
    path = tmp_path / "months.yaml"
    path.write_text("ph:\n  climatology:\n    - {span: [0, 100]}\n" +
                    "".join("    - {months: [%d], span: [%d, %d.5]}\n" % (m, m, m) for m in range(1, 13)))
    th = qc.load_thresholds(str(path))["ph"]
    months = np.array([m for m in range(1, 13) for _ in range(3)] + [0, 0])
    depths = np.full(len(months), NAN)
    x = np.array([v for m in range(1, 13) for v in (m + 0.25, m + 0.75, m - 0.25)] + [50.0, 101.0])
    want = [f for _ in range(1, 13) for f in (P, S, S)] + [P, S]  # no month: the whole year's span
    assert flags(qc.climatology(x, th, months, depths)) == want
    clock = [dt.datetime(2026, m, 28, 23, 59) for m in range(1, 13)] + [None]
    assert list(qc.months_of(clock)) == list(range(1, 13)) + [0]
    th["climatology"] = th["climatology"][1:]
    assert flags(qc.climatology(x, th, months, depths))[-2:] == [N, N], "no entry for it: not evaluated"
    th["climatology"] = []
    assert flags(qc.climatology(x[:3], th, months[:3], depths[:3])) == [N, N, N], "no climatology: not evaluated"


def test_segments_at_deployments_and_gaps():
    dep = np.array([0, 0, 0, 0, 1, 1])
    times = np.array([0, 600, 1500, 2401, 2500, NAN])
    period = np.full(6, 600.0)
    # 900 s is no gap (1.5 periods), 901 s is; a new deployment; no time: no gap known.
    assert list(qc.segments_of(dep, times, period)) == [0, 0, 0, 1, 2, 2]


def test_spike():
    th = {"spike": {"suspect": 0.02, "fail": 0.1}}
    x = np.array([8.0, 8.0, 8.05, 8.0, 8.0, 8.3, 8.0, 8.01, 8.02, 8.03, 8.0])
    seg = np.zeros(len(x), dtype=int)
    seg[10] = 1  # the last one after a break
    # the neighbours of a spike and a steady trend pass; the ends and the
    # record before a break are not evaluated
    assert flags(qc.spike(x, th, seg)) == [N, P, S, P, P, F, P, P, P, N, N]
    x[6] = NAN  # its neighbours have no pair to compare with (run_tests marks it missing)
    f = flags(qc.spike(x, th, seg))
    assert (f[5], f[7]) == (N, N)


def test_rate_of_change():
    th = {"rate_of_change": {"suspect": 0.5}}  # per hour
    x = np.array([8.0, 8.08, 8.0, 8.1, 8.2])
    times = every(5)
    seg = np.array([0, 0, 0, 0, 1])
    # 0.48 an hour passes, 0.6 is suspect; none before the first record or across a break
    assert flags(qc.rate_of_change(x, th, seg, times)) == [N, P, P, S, N]


def test_flat_line():
    line = {"tolerance": 0.001, "suspect_hours": 1, "fail_hours": 1.5}
    th = {"flat_line": line}
    x = np.array([8.0] * 13 + [8.0005, 8.01] + [8.01] * 6)
    times = every(len(x))
    want = [P] * 6 + [S] * 3 + [F] * 5 + [P] * 6 + [S]
    assert flags(qc.flat_line(x, th, np.zeros(len(x), dtype=int), times)) == want
    seg = np.zeros(len(x), dtype=int)
    seg[6:] = 1  # a break starts the count again
    assert flags(qc.flat_line(x, th, seg, times))[:13] == [P] * 12 + [S]
    assert flags(qc.flat_line(x, {"flat_line": dict(line, tolerance=-1)}, seg, times)) == [N] * len(x)


def test_missing_values_are_missing_in_every_test():
    th = qc.load_thresholds()["ph"]
    x = np.array([8.0, NAN, 8.0, 8.0])
    seg, months, depths = np.zeros(4, dtype=int), np.ones(4, dtype=int), np.full(4, NAN)
    # Without converter readings or an input's flags, those two tests are left out.
    assert sorted(qc.run_tests(x, th, seg, every(4), months, depths)) == sorted(set(qc.TESTS) - {"converter_limit",
                                                                                                   "input"})
    out = qc.run_tests(x, th, seg, every(4), months, depths, at_limit=[True, False, None, False],
                       input_flags=np.array([F, P, M, S]))
    assert sorted(out) == sorted(qc.TESTS)
    for test, f in out.items():
        assert int(f[1]) == M, test
    # A converter at its limits fails, none read: not evaluated; a failed input fails, an unknown one
    # is not evaluated.
    assert flags(out["converter_limit"]) == [F, M, N, P]
    assert flags(out["input"]) == [F, M, N, P]


def test_battery():
    th = {"suspect_margin": 0.3}
    volts = np.array([5.9, 6.0, 6.2, 6.3, 6.31, NAN, 7.0])
    low = np.array([6.0] * 6 + [NAN])
    assert flags(qc.battery(volts, low, th)) == [F, F, S, S, P, M, N]


def test_humidity_above_its_limits_and_its_rise_over_the_baseline():
    th = {"suspect": 60, "fail": 80, "rise_suspect": 10, "baseline_hours": 24}
    h = 3600.0
    # Deployment 0: 20 % over its first day, then a rise of 11 (suspect) and of 9 (not);
    # deployment 1 starts at 31 %, its own baseline, and rises by 11 a day on;
    # then the limits.
    percent = np.array([20, 20, 20, 31, 29, 31, 31, 42, 61, 81, NAN])
    times = np.array([0, 12, 24, 30, 36, 40, 41, 66, 67, 68, 69]) * h
    dep = np.array([0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1])
    assert flags(qc.humidity(percent, times, dep, th)) == [P, P, P, S, P, P, P, S, S, F, M]


def test_references_diverging_from_their_baseline():
    th = {"divergence_suspect": 0.005, "divergence_fail": 0.02, "baseline_hours": 24}
    vint = np.array([-0.93, -0.93, -0.924, -0.936, -0.952, -0.90, NAN])
    vext = np.full(7, -0.89)
    times = np.array([0, 3600, 90000, 90600, 91200, 91800, 92400], dtype=float)
    dep = np.zeros(7, dtype=int)
    assert flags(qc.references(vint, vext, times, dep, th)) == [P, P, S, S, F, F, M]


def test_aggregate_is_the_worst_flag():
    sets = [np.array([P, P, N, S, N, P]), np.array([P, S, N, F, P, N])]
    missing = np.array([False, False, False, False, False, True])
    assert flags(qc.aggregate(sets, missing)) == [P, S, N, F, P, M]


def test_configuration_file(tmp_path):
    path = tmp_path / "site.yaml"
    path.write_text("ph:\n  spike: {fail: 0.2}  # wider\n  climatology:\n    - {months: [12], span: [7.9, 8.1]}\n"
                    "housing_humidity:\n  rise_suspect: 5\n")
    th = qc.load_thresholds(str(path))
    defaults = qc.load_thresholds()
    assert th["ph"]["spike"]["fail"] == 0.2 and th["housing_humidity"]["rise_suspect"] == 5
    assert th["ph"]["climatology"] == [{"months": [12], "span": [7.9, 8.1]}], "a list given replaces the default"
    assert th["ph"]["spike"]["suspect"] == 0.02 and th["temperature"] == defaults["temperature"], \
        "the rest as by default"
    path.write_text("# nothing changed\n")
    assert qc.load_thresholds(str(path)) == defaults
    for text, why in [(None, "No such file"),
                      ("[ph]\nspike_fail = 0.2\n", "an INI-form thresholds file"),
                      ("ph: {spike: {fail: 0.2}\n", "not YAML"),
                      ("- ph\n", r"the configuration: a mapping of keys, not \['ph'\]"),
                      ("oxygen: {x: 1}\n", "unknown key 'oxygen'"),
                      ("ph:\n  spike: {warn: 1}\n", "ph.spike: unknown key 'warn'"),
                      ("ph:\n  climatology: {span: [7, 8]}\n", "a list of entries"),
                      ("ph:\n  climatology: [{months: [1]}]\n", "entry 1: .* has no span"),
                      ("ph:\n  climatology: [{span: [7, 8], month: [1]}]\n", "unknown key 'month'"),
                      ("ph:\n  climatology: [{span: [7, 8], months: [13]}]\n", "not a list of months 1 to 12"),
                      ("ph:\n  climatology: [{span: [7, 8], depths: [10]}]\n", "depths: .* is not a span"),
                      ("ph:\n  gross_range: {fail: 7}\n", r"ph.gross_range.fail: 7 is not a span \[LO, HI\]"),
                      ("ph:\n  gross_range: {suspect: [9, 6.5]}\n", "LO is above HI"),
                      ("ph:\n  spike: {fail: high}\n", "'high' is not a number"),
                      ("ph:\n  spike: {fail: true}\n", "True is not a number")]:
        if text is None:
            path.unlink()
        else:
            path.write_text(text)
        with pytest.raises(qc.ThresholdError, match=why):
            qc.load_thresholds(str(path))
