"""The summary command: the series' breaks, gaps and flag counts; per deployment its records, gaps,
repeats against the schedule, values out of range or at a converter's limits, malformed lines."""
import datetime as dt

import numpy as np

from .common import duration, epoch_seconds, iso_time, output, utc_text
from .fields import converter_span
from .provenance import describe_lines
from .qc import qc_report_lines
from .recalibrate import recalibration_lines
from .series import describe_record, load


def logged_between(error_log, start, end):
    """Error log entries with a time from START to END (the unit's clock): texts."""
    return ["error log: %r at %s" % (text, when.strftime("%Y-%m-%dT%H:%M:%S"))
            for _, _, when, text in error_log if start <= when <= end]


def against_schedule(dep, error_log=()):
    """Gaps and repeats against the schedule: lists of texts.

    Samples fall on a grid of the sampling period (from the start, or on the
    hour when aligned); the grid's phase is the median phase of the records
    after the first, whose time may lie off the grid. A record off the grid
    (a sample taken on request) or a second one in the same slot is a repeat;
    a slot without a record, or a jump in the sample numbers, is a gap (a
    record that repeated a slot has taken the place of one).
    """
    period = dep.settings.get("sampling_period")
    recs = dep.records
    gaps, repeats = [], []
    timed = dep.records_field("time") and isinstance(period, int) and period > 0 and len(recs) > 1
    slot = {}
    if timed:
        secs = [epoch_seconds(v["time"]) for _, _, v in recs]
        ref = secs[1]
        offsets = sorted((t - ref + period / 2) % period - period / 2 for t in secs[1:])
        phase = ref + offsets[len(offsets) // 2]
        tolerance = max(5.0, period / 10)
        for k, t in enumerate(secs):
            n = (t - phase) / period
            if k == 0 or abs(n - round(n)) * period <= tolerance:
                slot[k] = round(n)
            else:
                repeats.append("line %d (%s) is off the schedule" % (recs[k][0], describe_record(recs[k][2], dep)))
    prev_slot = None
    repeated = 0
    for k, (lineno, _, v) in enumerate(recs):
        missing = 0
        if k > 0 and "sample_number" in v:
            pv = recs[k - 1][2]
            if v["sample_number"] <= pv["sample_number"]:
                repeats.append("line %d (%s) does not follow line %d in number" %
                               (lineno, describe_record(v, dep), recs[k - 1][0]))
            missing = v["sample_number"] - pv["sample_number"] - 1
        if timed and k in slot:
            if prev_slot is not None:
                pk = prev_slot
                step = slot[k] - slot[pk]
                # The first record may lie off the grid, in the slot of the next one.
                if step <= 0 and (pk > 0 or step < 0):
                    repeats.append("line %d (%s) repeats the slot of line %d" %
                                   (lineno, describe_record(v, dep), recs[pk][0]))
                    repeated += 1
                else:
                    missing = max(missing, step - 1 - repeated)
                    repeated = 0
            prev_slot = k
        if missing > 0:
            causes = []
            if k > 0 and "time" in v:
                causes = logged_between(error_log, recs[k - 1][2]["time"], v["time"])
            gaps.append("%d sample(s) missing before line %d (%s)%s" % (
                missing, lineno, describe_record(v, dep), "; " + "; ".join(causes) if causes else
                "; no error logged" if error_log else ""))
    return gaps, repeats


def out_of_range(dep):
    found = []
    for f in dep.columns:
        if f.lo is None:
            continue
        # (NaN is outside every range)
        bad = [(lineno, v[f.nc_name]) for lineno, _, v in dep.records if not f.lo <= v[f.nc_name] <= f.hi]
        if bad:
            found.append("%s: %d value(s) outside %g to %g%s, first %s on line %d" %
                         (f.csv_name, len(bad), f.lo, f.hi, " " + f.units if f.units not in (None, "1") else "",
                          bad[0][1], bad[0][0]))
    return found


def at_converter_limits(dep):
    found = []
    for f in dep.columns:
        span = converter_span(f, dep.settings)
        if span is None:
            continue
        lo, hi = span
        at = [(lineno, v[f.nc_name]) for lineno, _, v in dep.records
              if np.isfinite(v[f.nc_name]) and not lo + f.digit < v[f.nc_name] < hi - f.digit]
        if at:
            found.append("%s: %d reading(s) at the converter's limits (%g to %g %s), first %s on line %d" % (
                f.csv_name, len(at), lo, hi, f.units, at[0][1], at[0][0]))
    return found


def series_breaks(series):
    """Breaks between consecutive deployments of the series: texts with their causes."""
    found = []
    deps = [d for d in series.deployments if d.records]
    for prev, nxt in zip(deps, deps[1:]):
        last, first = prev.records[-1][2], nxt.records[0][2]
        causes = ["new header block at line %d of %s%s" % (
            nxt.line, nxt.label, ", deployment started %s" % iso_time(nxt.settings["start_time"], nxt)
            if isinstance(nxt.settings.get("start_time"), dt.datetime) else "")]
        span = ""
        if "time" in last and "time" in first:
            a = epoch_seconds(last["time"] - prev.offset) if prev.offset is not None else epoch_seconds(last["time"])
            b = epoch_seconds(first["time"] - nxt.offset) if nxt.offset is not None else epoch_seconds(first["time"])
            span = "%s, " % duration(b - a) if b >= a else "overlapping by %s, " % duration(a - b)
            causes += logged_between(series.error_log, last["time"], first["time"])
        found.append("deployment %d to %d: %sfrom %s to %s; %s" % (
            prev.number, nxt.number, span, describe_record(last, prev), describe_record(first, nxt),
            "; ".join(causes)))
    return found


def _series_summary(series, out):
    p = lambda text="": print(text, file=out)
    p()
    p("Series: %d deployment(s), %d records" % (len(series.deployments), series.n))
    t = series.utc_seconds[np.isfinite(series.utc_seconds)]
    if len(t) == series.n and series.n:
        p("  span          %s to %s" % (utc_text(t.min()), utc_text(t.max())))
    breaks = series_breaks(series)
    p("  breaks        %s" % ("none" if not breaks else len(breaks)))
    for text in breaks:
        p("                %s" % text)
    gaps = sum(len(against_schedule(d)[0]) for d in series.deployments)
    p("  gaps          %s within deployments (listed below)" % (gaps or "none"))
    for line in describe_lines(series, "summary", comments=False):
        p("  " + line)
    p("  quality control (thresholds: %s)" % series.qc().config.source())
    for name, text in qc_report_lines(series):
        p("    %-30s %s" % (name, text))
    if series.recal is not None:
        for line in recalibration_lines(series.recal):
            p("  " + line)


def _summary(dep, out, error_log=()):
    s = dep.settings
    p = lambda text="": print(text, file=out)
    p()
    p("Deployment %d (%s at line %d of %s)" % (dep.number, dep.source, dep.line, dep.label))
    for label, seen, added in dep.copies:
        p("  also in       %s: %d records, %d of them not in %s" % (label, seen, added, dep.label))
    if isinstance(s.get("start_time"), dt.datetime):
        p("  started       %s, first sample %s" % (iso_time(s["start_time"], dep), iso_time(s["first_sample_time"], dep)
                                                   if isinstance(s.get("first_sample_time"), dt.datetime) else "?"))
    known = lambda *keys: all(k in s for k in keys)
    if known("sample_average", "pump_on_time", "time_zone", "mode"):
        p("  settings      period %s s, average %s, pump on %s s, time zone %s, %s" % (
            s.get("sampling_period"), s["sample_average"], s["pump_on_time"], s["time_zone"], s["mode"]))
    elif "sampling_period" in s:
        p("  settings      period %s s (from the console's settings printout)" % s["sampling_period"])
    if known("sensor_name", "durafet_SN", "user", "Eo_int_25C", "Eo_ext_25C"):
        p("  sensor        %s, DuraFET %s, user %s; Eo_int %s V, Eo_ext %s V, TCOffset %s C" % (
            s["sensor_name"], s["durafet_SN"], s["user"], s["Eo_int_25C"], s["Eo_ext_25C"], s.get("TCOffset", "?")))
    p("  fields        %s (%d)" % (dep.letters(), len(dep.columns)))
    p("  records       %d" % len(dep.records))
    if dep.records:
        first, last = dep.records[0][2], dep.records[-1][2]
        p("  first, last   %s; %s" % (describe_record(first, dep), describe_record(last, dep)))
    period = s.get("sampling_period")
    gaps, repeats = against_schedule(dep, error_log)
    if period == 0:
        p("  schedule      polled mode (period 0): samples taken on request")
    p("  gaps          %s" % ("none" if not gaps else "%d" % len(gaps)))
    for text in gaps:
        p("                %s" % text)
    p("  repeats       %s" % ("none" if not repeats else "%d" % len(repeats)))
    for text in repeats:
        p("                %s" % text)
    ranges = out_of_range(dep)
    p("  out of range  %s" % ("none" if not ranges else "%d field(s)" % len(ranges)))
    for text in ranges:
        p("                %s" % text)
    limits = at_converter_limits(dep)
    p("  at limits     %s" % ("none" if not limits else "%d field(s)" % len(limits)))
    for text in limits:
        p("                %s" % text)
    p("  malformed     %s" % ("none" if not dep.malformed else ", ".join("line %d" % l for l, _ in dep.malformed)))


def cmd_summary(args):
    series, label = load(args)
    with output(args.output) as out:
        print(label, file=out)
        _series_summary(series, out)
        for dep in series.deployments:
            _summary(dep, out, series.error_log)
