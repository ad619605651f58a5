"""Quality control of corvanel data: QARTOD-style tests and sensor diagnostics.

Every test gives each record one flag, on the QARTOD scale: 1 pass,
2 not evaluated, 3 suspect, 4 fail, 9 missing. Thresholds come from a file
in the form of DEFAULTS below (print it with "corvanel-data qc --defaults");
a file may give only the values it changes.
"""
import configparser
import datetime as dt

import numpy as np

PASS, NOT_EVALUATED, SUSPECT, FAIL, MISSING = 1, 2, 3, 4, 9
FLAG_VALUES = [PASS, NOT_EVALUATED, SUSPECT, FAIL, MISSING]
FLAG_MEANINGS = "pass not_evaluated suspect fail missing"
TESTS = ["gross_range", "climatology", "spike", "rate_of_change", "flat_line"]
DIAGNOSTICS = ["battery", "humidity", "references"]

DEFAULTS = """\
# corvanel-data quality-control thresholds. Flags: 1 pass, 2 not evaluated,
# 3 suspect, 4 fail, 9 missing. A file given with --thresholds needs only the
# values it changes; "#" starts a comment.
#
# Per variable ([ph], [temperature], [pressure]; the recalibrated pH uses [ph]):
#   gross_range_fail      LO HI  outside the sensor's span: fail
#   gross_range_suspect   LO HI  outside the span expected anywhere: suspect
#   climatology           LO HI  outside the span expected at the site: suspect;
#   climatology_MM        LO HI  the same for month MM (01 to 12), over the above
#   spike_suspect, spike_fail    a value further than this from the mean of its
#                         two neighbours (less half their difference, so that a
#                         steady trend and the neighbours of a spike pass)
#   rate_of_change        change per hour from the previous record: suspect
#   flat_line_tolerance   changes no larger than this count as no change
#   flat_line_suspect_hours, flat_line_fail_hours
#                         how long the value may stay unchanged
# Tests that compare neighbours stop at a deployment's start and at a gap of
# more than 1.5 sampling periods.

[ph]
gross_range_fail = 0 14
gross_range_suspect = 6.5 9.0
climatology = 7.3 8.7
spike_suspect = 0.02
spike_fail = 0.1
rate_of_change = 0.5
flat_line_tolerance = 0
flat_line_suspect_hours = 1
flat_line_fail_hours = 6

[temperature]
gross_range_fail = -2.5 40
gross_range_suspect = -2.5 35
climatology = -2 32
spike_suspect = 0.5
spike_fail = 2
rate_of_change = 5
flat_line_tolerance = 0
flat_line_suspect_hours = 6
flat_line_fail_hours = 24

[pressure]
gross_range_fail = -5 11000
gross_range_suspect = -5 11000
spike_suspect = 5
spike_fail = 20
rate_of_change = 100
flat_line_tolerance = -1
flat_line_suspect_hours = 0
flat_line_fail_hours = 0

# Sensor diagnostics; their flags also count in the pH's aggregate flag (and
# the battery's in the temperature's).
[battery]
# suspect within this many volts above the header's low battery voltage,
# fail at or below it
suspect_margin = 0.3

[humidity]
# housing humidity, percent: suspect or fail above these
suspect = 60
fail = 80
# suspect when it has risen this much above its median over the deployment's
# first baseline_hours
rise_suspect = 10
baseline_hours = 24

[references]
# (Vint - Vext) against its median over the deployment's first
# baseline_hours: the two references diverging, in volts
divergence_suspect = 0.005
divergence_fail = 0.02
baseline_hours = 24
"""

SPAN_KEYS = {"gross_range_fail", "gross_range_suspect", "climatology"} | {"climatology_%02d" % m for m in range(1, 13)}


class ThresholdError(Exception):
    pass


def load_thresholds(path=None):
    """Thresholds by section and key: floats, or (lo, hi) spans."""
    parser = configparser.ConfigParser(inline_comment_prefixes=("#",))
    parser.read_string(DEFAULTS)
    known = {s: set(parser[s]) for s in parser.sections()}
    if path:
        user = configparser.ConfigParser(inline_comment_prefixes=("#",))
        try:
            with open(path) as f:
                user.read_file(f)
        except (OSError, configparser.Error) as e:
            raise ThresholdError("%s: %s" % (path, e))
        for section in user.sections():
            if section not in known:
                raise ThresholdError("%s: unknown section [%s] (known: %s)" % (path, section, ", ".join(known)))
            for key, value in user[section].items():
                if key not in known[section] and not (key.startswith("climatology_") and key in SPAN_KEYS):
                    raise ThresholdError("%s: [%s] has no threshold %r" % (path, section, key))
                parser[section][key] = value
    out = {}
    for section in parser.sections():
        out[section] = {}
        for key, value in parser[section].items():
            words = value.split()
            try:
                numbers = [float(w) for w in words]
            except ValueError:
                raise ThresholdError("[%s] %s = %s: not a number" % (section, key, value))
            want = 2 if key in SPAN_KEYS else 1
            if len(numbers) != want:
                raise ThresholdError("[%s] %s = %s: %s" % (section, key, value,
                                                          "two numbers, LO HI" if want == 2 else "one number"))
            out[section][key] = tuple(numbers) if want == 2 else numbers[0]
    return out


def segments_of(deployment, times, period):
    """Segment number per record: a new one at each deployment and at each gap
    of more than 1.5 sampling periods."""
    seg = np.zeros(len(deployment), dtype=int)
    for i in range(1, len(deployment)):
        brk = deployment[i] != deployment[i - 1]
        p = period[i]
        if not brk and np.isfinite(times[i]) and np.isfinite(times[i - 1]) and p > 0:
            brk = times[i] - times[i - 1] > 1.5 * p
        seg[i] = seg[i - 1] + (1 if brk else 0)
    return seg


def _span_flags(x, span, flag):
    out = np.full(len(x), PASS, dtype=np.int8)
    lo, hi = span
    out[(x < lo) | (x > hi)] = flag
    return out


def gross_range(x, th):
    f = np.maximum(_span_flags(x, th["gross_range_suspect"], SUSPECT), _span_flags(x, th["gross_range_fail"], FAIL))
    return f


def climatology(x, th, months):
    if "climatology" not in th:
        return np.full(len(x), NOT_EVALUATED, dtype=np.int8)
    f = _span_flags(x, th["climatology"], SUSPECT)
    for m in range(1, 13):
        key = "climatology_%02d" % m
        if key in th:
            sel = months == m
            f[sel] = _span_flags(x[sel], th[key], SUSPECT)
    return f


def spike(x, th, seg):
    f = np.full(len(x), NOT_EVALUATED, dtype=np.int8)
    if len(x) < 3:
        return f
    prev, cur, nxt = x[:-2], x[1:-1], x[2:]
    ok = (seg[:-2] == seg[1:-1]) & (seg[2:] == seg[1:-1]) & np.isfinite(prev) & np.isfinite(nxt)
    with np.errstate(invalid="ignore"):
        d = np.abs(cur - (prev + nxt) / 2) - np.abs(nxt - prev) / 2
        inner = np.where(d > th["spike_fail"], FAIL, np.where(d > th["spike_suspect"], SUSPECT, PASS))
    f[1:-1] = np.where(ok, inner, NOT_EVALUATED)
    return f


def rate_of_change(x, th, seg, times):
    f = np.full(len(x), NOT_EVALUATED, dtype=np.int8)
    if len(x) < 2:
        return f
    dt_h = (times[1:] - times[:-1]) / 3600.0
    ok = (seg[1:] == seg[:-1]) & np.isfinite(x[:-1]) & np.isfinite(dt_h) & (dt_h > 0)
    with np.errstate(invalid="ignore", divide="ignore"):
        rate = np.abs(x[1:] - x[:-1]) / dt_h
        f[1:] = np.where(ok, np.where(rate > th["rate_of_change"], SUSPECT, PASS), NOT_EVALUATED)
    return f


def flat_line(x, th, seg, times):
    """How long each value has stayed within the tolerance of the values
    before it (in the same segment), against the suspect and fail durations."""
    f = np.full(len(x), NOT_EVALUATED, dtype=np.int8)
    tol = th["flat_line_tolerance"]
    suspect_s, fail_s = th["flat_line_suspect_hours"] * 3600, th["flat_line_fail_hours"] * 3600
    if tol < 0 or suspect_s <= 0:
        return f
    start = 0
    lo_q, hi_q = [], []  # indices of running minima and maxima of the run
    for i in range(len(x)):
        if not (np.isfinite(x[i]) and np.isfinite(times[i])):
            start, lo_q, hi_q = i + 1, [], []
            continue
        if i > 0 and seg[i] != seg[i - 1]:
            start, lo_q, hi_q = i, [], []
        while lo_q and x[lo_q[-1]] >= x[i]:
            lo_q.pop()
        lo_q.append(i)
        while hi_q and x[hi_q[-1]] <= x[i]:
            hi_q.pop()
        hi_q.append(i)
        while x[hi_q[0]] - x[lo_q[0]] > tol:
            start += 1
            if lo_q[0] < start:
                lo_q.pop(0)
            if hi_q[0] < start:
                hi_q.pop(0)
        lasted = times[i] - times[start]
        f[i] = FAIL if fail_s > 0 and lasted >= fail_s else SUSPECT if lasted >= suspect_s else PASS
    return f


def run_tests(x, th, seg, times, months):
    """Flags of every test for the values X: {test: flags}; missing values are 9."""
    x = np.asarray(x, dtype=float)
    have_times = np.isfinite(times)
    out = {
        "gross_range": gross_range(x, th),
        "climatology": climatology(x, th, months),
        "spike": spike(x, th, seg),
        "rate_of_change": rate_of_change(x, th, seg, np.where(have_times, times, np.nan)),
        "flat_line": flat_line(x, th, seg, times),
    }
    missing = ~np.isfinite(x)
    for flags in out.values():
        flags[missing] = MISSING
    return out


def baseline_deviation(y, times, dep, hours):
    """Y less its median over the first HOURS of its deployment (NaN where unknown)."""
    out = np.full(len(y), np.nan)
    for d in np.unique(dep):
        sel = np.flatnonzero(dep == d)
        t = times[sel]
        first = np.isfinite(y[sel])
        if np.isfinite(t).any():
            first &= np.isfinite(t) & (t - np.nanmin(t) <= hours * 3600)
        if first.any():
            out[sel] = y[sel] - np.median(y[sel][first])
    return out


def battery(volts, low_limit, th):
    f = np.full(len(volts), NOT_EVALUATED, dtype=np.int8)
    ok = np.isfinite(volts) & np.isfinite(low_limit)
    with np.errstate(invalid="ignore"):
        flag = np.where(volts <= low_limit, FAIL, np.where(volts <= low_limit + th["suspect_margin"], SUSPECT, PASS))
    f[ok] = flag[ok]
    f[~np.isfinite(volts)] = MISSING
    return f


def humidity(percent, times, dep, th):
    f = np.full(len(percent), MISSING, dtype=np.int8)
    ok = np.isfinite(percent)
    rise = baseline_deviation(percent, times, dep, th["baseline_hours"])
    with np.errstate(invalid="ignore"):
        flag = np.where(percent > th["fail"], FAIL,
                        np.where((percent > th["suspect"]) | (rise > th["rise_suspect"]), SUSPECT, PASS))
    f[ok] = flag[ok]
    return f


def references(vint, vext, times, dep, th):
    diff = vint - vext
    f = np.full(len(diff), MISSING, dtype=np.int8)
    dev = np.abs(baseline_deviation(diff, times, dep, th["baseline_hours"]))
    ok = np.isfinite(dev)
    with np.errstate(invalid="ignore"):
        flag = np.where(dev > th["divergence_fail"], FAIL, np.where(dev > th["divergence_suspect"], SUSPECT, PASS))
    f[ok] = flag[ok]
    return f


def aggregate(flag_sets, missing):
    """The aggregate flag: the worst of 4, 3 and 1 among the flags; 9 where the
    value is MISSING; 2 where no test evaluated it."""
    out = np.full(len(missing), NOT_EVALUATED, dtype=np.int8)
    for value in (PASS, SUSPECT, FAIL):
        for f in flag_sets:
            out[np.asarray(f) == value] = value
    out[missing] = MISSING
    return out


def months_of(clock_times):
    return np.array([t.month if isinstance(t, dt.datetime) else 0 for t in clock_times])
