"""Quality control of corvanel data: QARTOD-style tests, sensor diagnostics and their configuration.

Every test gives each record one flag, on the QARTOD scale: 1 pass,
2 not evaluated, 3 suspect, 4 fail, 9 missing. The thresholds are a YAML
file in the form of DEFAULTS below ("corvanel-data qc --defaults" writes
it); a file may give only what it changes.
"""
import datetime as dt
import hashlib

import numpy as np

try:
    import yaml
except ImportError:  # reported when a configuration is read
    yaml = None

PASS, NOT_EVALUATED, SUSPECT, FAIL, MISSING = 1, 2, 3, 4, 9
FLAG_VALUES = [PASS, NOT_EVALUATED, SUSPECT, FAIL, MISSING]
FLAG_MEANINGS = "pass not_evaluated suspect fail missing"
# Tests of a variable's values, and the two that look at its inputs: a
# converter at its limits, and a value computed from a failed one.
TESTS = ["gross_range", "climatology", "spike", "rate_of_change", "flat_line", "converter_limit", "input"]
VARIABLES = ["ph", "temperature", "pressure"]
DIAGNOSTICS = ["battery", "housing_humidity", "references"]

DEFAULTS = """\
# corvanel-data quality-control configuration (YAML). Flags: 1 pass,
# 2 not evaluated, 3 suspect, 4 fail, 9 missing. A file given with
# --thresholds needs only what it changes; a climatology list given replaces
# the default one. "#" starts a comment.
#
# Per variable (ph, temperature, pressure; the recalibrated pH uses ph):
#   gross_range.fail     [LO, HI]  outside the sensor's span: fail
#   gross_range.suspect  [LO, HI]  outside the span expected anywhere: suspect
#   climatology          a list of spans expected at the site, outside: suspect.
#                        Each entry is {span: [LO, HI]}, narrowed to some months
#                        (months: [6, 7, 8]) and/or depths (depths: [LO, HI] in
#                        m, from the record's pressure in dbar, else the
#                        nominal depth --depth); a record takes the last entry
#                        that applies to it, none: not evaluated.
#   spike.suspect, spike.fail  a value further than this from the mean of its
#                        two neighbours (less half their difference, so that a
#                        steady trend and the neighbours of a spike pass)
#   rate_of_change.suspect     change per hour from the previous record
#   flat_line.tolerance  changes no larger than this count as no change (a
#                        negative tolerance leaves the test out)
#   flat_line.suspect_hours, flat_line.fail_hours
#                        how long the value may stay unchanged
# Tests that compare neighbours stop at a deployment's start and at a gap of
# more than 1.5 sampling periods. A reading at or beyond its converter's
# limits fails (converter_limit: the thermistor voltage at the isolated
# converter's 2.048 V or at 0, the pressure at the on-chip converter's full
# count or 0), and a pH computed with a failed temperature fails (input).
# These follow from the instrument and take no thresholds.

ph:
  gross_range: {fail: [0, 14], suspect: [6.5, 9.0]}
  climatology:
    - {span: [7.3, 8.7]}
  spike: {suspect: 0.02, fail: 0.1}
  rate_of_change: {suspect: 0.5}
  flat_line: {tolerance: 0, suspect_hours: 1, fail_hours: 6}

temperature:
  gross_range: {fail: [-2.5, 40], suspect: [-2.5, 35]}
  climatology:
    - {span: [-2, 32]}
  spike: {suspect: 0.5, fail: 2}
  rate_of_change: {suspect: 5}
  flat_line: {tolerance: 0, suspect_hours: 6, fail_hours: 24}

pressure:
  gross_range: {fail: [-5, 11000], suspect: [-5, 11000]}
  climatology: []
  spike: {suspect: 5, fail: 20}
  rate_of_change: {suspect: 100}
  flat_line: {tolerance: -1, suspect_hours: 0, fail_hours: 0}

# Timing/gap test of the records' times: fail where the time since the
# previous record of the deployment is more than this many sampling periods
# (a gap before the record), suspect where it repeats the previous time.
timing_gap: {fail_periods: 1.5}

# Sensor diagnostics; their flags also count in the pH's aggregate flag (and
# the battery's in the temperature's and the pressure's).
battery:
  # suspect within this many volts above the header's low battery voltage,
  # fail at or below it
  suspect_margin: 0.3
housing_humidity:
  # percent: suspect or fail above these; suspect when it has risen
  # rise_suspect above its median over the deployment's first baseline_hours
  suspect: 60
  fail: 80
  rise_suspect: 10
  baseline_hours: 24
references:
  # (Vint - Vext) against its median over the deployment's first
  # baseline_hours: the two references diverging, in volts
  divergence_suspect: 0.005
  divergence_fail: 0.02
  baseline_hours: 24
"""


class ThresholdError(Exception):
    pass


def _yaml():
    if yaml is None:
        raise ThresholdError("the quality-control configuration needs Debian's python3-yaml")
    return yaml


def _check_number(where, value):
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise ThresholdError("%s: %r is not a number" % (where, value))
    return float(value)


def _check_span(where, value):
    if not isinstance(value, (list, tuple)) or len(value) != 2:
        raise ThresholdError("%s: %r is not a span [LO, HI]" % (where, value))
    lo, hi = (_check_number(where, v) for v in value)
    if lo > hi:
        raise ThresholdError("%s: %r: LO is above HI" % (where, value))
    return [lo, hi]


def _check_climatology(where, entries):
    if not isinstance(entries, list):
        raise ThresholdError("%s: a list of entries ({span: [LO, HI]}, with months or depths)" % where)
    out = []
    for n, entry in enumerate(entries, 1):
        at = "%s entry %d" % (where, n)
        if not isinstance(entry, dict) or "span" not in entry:
            raise ThresholdError("%s: %r has no span" % (at, entry))
        unknown = set(entry) - {"span", "months", "depths"}
        if unknown:
            raise ThresholdError("%s: unknown key %r (known: span, months, depths)" % (at, sorted(unknown)[0]))
        e = {"span": _check_span(at + " span", entry["span"])}
        if "months" in entry:
            months = entry["months"]
            if not isinstance(months, list) or not months or any(
                    isinstance(m, bool) or not isinstance(m, int) or not 1 <= m <= 12 for m in months):
                raise ThresholdError("%s months: %r is not a list of months 1 to 12" % (at, months))
            e["months"] = sorted(set(months))
        if "depths" in entry:
            e["depths"] = _check_span(at + " depths", entry["depths"])
        out.append(e)
    return out


def _merge(where, base, user):
    """BASE with USER's values over it, every key of USER known in BASE and of its kind."""
    if not isinstance(user, dict):
        raise ThresholdError("%s: a mapping of keys, not %r" % (where or "the configuration", user))
    for key, value in user.items():
        at = "%s.%s" % (where, key) if where else str(key)
        if key not in base:
            raise ThresholdError("%s: unknown key %r (known: %s)" % (where or "the configuration", key,
                                                                   ", ".join(map(str, base))))
        if key == "climatology":
            base[key] = _check_climatology(at, value)
        elif isinstance(base[key], dict):
            _merge(at, base[key], value)
        elif isinstance(base[key], list):
            base[key] = _check_span(at, value)
        else:
            base[key] = _check_number(at, value)
    return base


def defaults():
    return _yaml().safe_load(DEFAULTS)


def load_thresholds(path=None):
    """The configuration: the defaults with the file PATH's values over them, checked."""
    y = _yaml()
    # The defaults go through the same checks, which give every number as a float.
    config = _merge("", defaults(), defaults())
    if path:
        try:
            with open(path, encoding="utf-8") as f:
                text = f.read()
        except OSError as e:
            raise ThresholdError("%s: %s" % (path, e.strerror))
        if text.lstrip().startswith("["):
            raise ThresholdError("%s: an INI-form thresholds file of an earlier corvanel-data; the configuration "
                                 "is YAML now: write one with \"corvanel-data qc --defaults -o FILE\" and "
                                 "carry the changes over" % path)
        try:
            user = y.safe_load(text)
        except y.YAMLError as e:
            raise ThresholdError("%s: not YAML: %s" % (path, str(e).replace("\n", " ")))
        try:
            _merge("", config, user or {})
        except ThresholdError as e:
            raise ThresholdError("%s: %s" % (path, e))
    return config


def dump(config):
    """The configuration as YAML text, the same for the same configuration (its digest is reproducible)."""
    return _yaml().safe_dump(config, sort_keys=True, default_flow_style=None, width=100)


def digest(text):
    return hashlib.sha256(text.encode("utf-8") if isinstance(text, str) else text).hexdigest()


def changes(config, base=None, where=""):
    """The values of CONFIG that differ from the defaults: ["ph.spike.fail = 0.5", ...]."""
    base = load_thresholds() if base is None else base
    out = []
    for key, value in config.items():
        at = "%s.%s" % (where, key) if where else key
        if isinstance(value, dict):
            out += changes(value, base.get(key, {}), at)
        elif value != base.get(key):
            text = _yaml().safe_dump(value, default_flow_style=True, width=1000).strip()
            out.append("%s = %s" % (at, text[:-4].strip() if text.endswith("\n...") else text))
    return out


# ---------------------------------------------------------------- the tests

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
    with np.errstate(invalid="ignore"):
        out[(x < lo) | (x > hi)] = flag
    return out


def gross_range(x, th):
    g = th["gross_range"]
    return np.maximum(_span_flags(x, g["suspect"], SUSPECT), _span_flags(x, g["fail"], FAIL))


def climatology(x, th, months, depths):
    """The last entry that applies to each record (by its month and depth) gives its span."""
    f = np.full(len(x), NOT_EVALUATED, dtype=np.int8)
    for entry in th["climatology"]:
        sel = np.ones(len(x), dtype=bool)
        if "months" in entry:
            sel &= np.isin(months, entry["months"])
        if "depths" in entry:
            lo, hi = entry["depths"]
            with np.errstate(invalid="ignore"):
                sel &= (depths >= lo) & (depths <= hi)
        f[sel] = _span_flags(x[sel], entry["span"], SUSPECT)
    return f


def spike(x, th, seg):
    f = np.full(len(x), NOT_EVALUATED, dtype=np.int8)
    if len(x) < 3:
        return f
    prev, cur, nxt = x[:-2], x[1:-1], x[2:]
    ok = (seg[:-2] == seg[1:-1]) & (seg[2:] == seg[1:-1]) & np.isfinite(prev) & np.isfinite(nxt)
    with np.errstate(invalid="ignore"):
        d = np.abs(cur - (prev + nxt) / 2) - np.abs(nxt - prev) / 2
        inner = np.where(d > th["spike"]["fail"], FAIL, np.where(d > th["spike"]["suspect"], SUSPECT, PASS))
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
        f[1:] = np.where(ok, np.where(rate > th["rate_of_change"]["suspect"], SUSPECT, PASS), NOT_EVALUATED)
    return f


def flat_line(x, th, seg, times):
    """How long each value has stayed within the tolerance of the values
    before it (in the same segment), against the suspect and fail durations."""
    f = np.full(len(x), NOT_EVALUATED, dtype=np.int8)
    tol = th["flat_line"]["tolerance"]
    suspect_s, fail_s = th["flat_line"]["suspect_hours"] * 3600, th["flat_line"]["fail_hours"] * 3600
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


def converter_limit(at_limit):
    """FAIL where an input reading sat at or beyond its converter's limits (AT_LIMIT: True, False, or
    None where no input was read), PASS where none did."""
    f = np.full(len(at_limit), NOT_EVALUATED, dtype=np.int8)
    for k, v in enumerate(at_limit):
        if v is not None:
            f[k] = FAIL if v else PASS
    return f


def inputs(input_flags):
    """FAIL where a value this one is computed from failed; PASS where it did not; not evaluated where
    it was not known (INPUT_FLAGS: the input's aggregate flags, or None)."""
    if input_flags is None:
        return None
    f = np.full(len(input_flags), PASS, dtype=np.int8)
    f[input_flags == FAIL] = FAIL
    f[(input_flags == MISSING) | (input_flags == NOT_EVALUATED)] = NOT_EVALUATED
    return f


def run_tests(x, th, seg, times, months, depths, at_limit=None, input_flags=None):
    """Flags of every test for the values X: {test: flags}; missing values are 9."""
    x = np.asarray(x, dtype=float)
    have_times = np.isfinite(times)
    out = {
        "gross_range": gross_range(x, th),
        "climatology": climatology(x, th, months, depths),
        "spike": spike(x, th, seg),
        "rate_of_change": rate_of_change(x, th, seg, np.where(have_times, times, np.nan)),
        "flat_line": flat_line(x, th, seg, times),
    }
    if at_limit is not None:
        out["converter_limit"] = converter_limit(at_limit)
    carried = inputs(input_flags)
    if carried is not None:
        out["input"] = carried
    missing = ~np.isfinite(x)
    for flags in out.values():
        flags[missing] = MISSING
    return out


def timing_gap(times, dep, period, th):
    """The timing/gap test of each record's time: FAIL after a gap of more than fail_periods sampling
    periods since the previous record of its deployment, SUSPECT on a repeated time, PASS otherwise;
    not evaluated for a deployment's first record and without a schedule; MISSING without a time."""
    f = np.full(len(times), NOT_EVALUATED, dtype=np.int8)
    limit = th["timing_gap"]["fail_periods"]
    for k in range(1, len(times)):
        if dep[k] != dep[k - 1] or not (np.isfinite(times[k]) and np.isfinite(times[k - 1])) or period[k] <= 0:
            continue
        step = times[k] - times[k - 1]
        f[k] = FAIL if step > limit * period[k] else SUSPECT if step == 0 else PASS
    f[~np.isfinite(times)] = MISSING
    return f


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
