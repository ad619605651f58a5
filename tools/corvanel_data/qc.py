"""Quality flags of the series (the tests are in qartod) and the qc command's report."""
import os

import numpy as np

from . import qartod
from .common import UserError, output
from .fields import record_fields
from .series import CORRECTED, load

# Variables under test: key, configuration section, the series' name of its values.
QC_VARIABLES = [("ph", "ph", "ph"), ("temperature", "temperature", "temperature"),
                ("pressure", "pressure", "pressure")]
# The diagnostics: CSV name, NetCDF name, the variable they test and what they find.
DIAGNOSTIC_NAMES = {
    "battery": ("battery_V_qc", "battery_voltage_qc", "battery_voltage",
                "main battery near or below the header's low battery voltage"),
    "housing_humidity": ("housing_humidity_percent_qc", "housing_humidity_qc", "housing_humidity",
                         "housing humidity high or rising (a leak)"),
    "references": ("reference_divergence_qc", "reference_divergence_qc", "vint_offset vext_offset vint vext",
                   "internal and external reference voltages diverging"),
}


class QCConfig:
    """The configuration the flags were made with, and where it came from."""

    def __init__(self, path):
        try:
            self.values = qartod.load_thresholds(path)
        except qartod.ThresholdError as e:
            raise UserError(str(e))
        self.path = path
        self.text = qartod.dump(self.values)
        self.digest = qartod.digest(self.text)
        self.file_digest = qartod.digest(open(path, "rb").read()) if path else None
        self.changes = qartod.changes(self.values)

    def source(self):
        if self.path:
            return "%s (sha256 %s)" % (os.path.basename(self.path), self.file_digest)
        return "the defaults (corvanel-data qc --defaults)"


class QCResult:
    def __init__(self):
        self.tests = {}        # variable key -> {test: flags}
        self.aggregate = {}    # variable key -> flags
        self.diagnostics = {}  # name -> flags
        self.names = {}        # variable key -> (CSV name, NetCDF name)
        self.timing = None     # the timing/gap flags of the records' times
        self.config = None


def reference_voltages(series):
    """Internal and external reference voltages per record (the offset readings, which the unit's pH
    uses, where recorded, else the plain ones); None where neither was recorded."""
    def pick(first, second):
        if not (series.recorded(first) or series.recorded(second)):
            return None
        a, b = series.value(first), series.value(second)
        return np.where(np.isfinite(a), a, b)
    return pick("vint_offset", "vint"), pick("vext_offset", "vext")


def depths(series):
    """Each record's depth for the climatology, m: its pressure in dbar where read within the
    converter's range, else the nominal depth."""
    nominal = series.meta.get("depth", np.nan)
    if not series.recorded("pressure"):
        return np.full(series.n, nominal, dtype=float)
    p = series.value("pressure")
    clipped = np.array([bool(v) for v in series.at_limit("pressure")])
    return np.where(np.isfinite(p) & ~clipped, p, nominal)


def run_qc(series):
    config = QCConfig(getattr(series.args, "thresholds", None))
    th = config.values
    qc = QCResult()
    qc.config = config
    times = series.times()
    seg = qartod.segments_of(series.dep_index, times, series.period)
    months = qartod.months_of(series.clock)
    deep = depths(series)
    if series.recorded("time"):
        qc.timing = qartod.timing_gap(times, series.dep_index, series.period, th)
    if series.recorded("battery_voltage"):
        qc.diagnostics["battery"] = qartod.battery(series.value("battery_voltage"),
                                                   series.setting("low_battery_voltage"), th["battery"])
    if series.recorded("housing_humidity"):
        qc.diagnostics["housing_humidity"] = qartod.humidity(series.value("housing_humidity"), times,
                                                             series.dep_index, th["housing_humidity"])
    vint, vext = reference_voltages(series)
    if vint is not None and vext is not None:
        qc.diagnostics["references"] = qartod.references(vint, vext, times, series.dep_index, th["references"])

    def names(key, name):
        f = CORRECTED.get(name) or record_fields().by_name[name]
        qc.names[key] = (f.csv_name, f.nc_name)

    def run(key, section, x, at_limit, input_flags=None):
        qc.tests[key] = qartod.run_tests(x, th[section], seg, times, months, deep, at_limit, input_flags)
        sets = list(qc.tests[key].values())
        if key.startswith("ph"):
            sets += list(qc.diagnostics.values())
        elif "battery" in qc.diagnostics:
            sets.append(qc.diagnostics["battery"])
        qc.aggregate[key] = qartod.aggregate(sets, ~np.isfinite(x))

    # The temperature first: the pH is computed with it.
    if series.recorded("temperature"):
        names("temperature", "temperature")
        run("temperature", "temperature", series.value("temperature"), series.temperature_at_limit())
    if series.recorded("pressure"):
        names("pressure", "pressure")
        run("pressure", "pressure", series.value("pressure"), series.at_limit("pressure"))
    # What the pH takes from the temperature: the temperature's own tests, not the diagnostics, which
    # count in the pH's aggregate by themselves.
    temperature_flags = None
    if "temperature" in qc.tests:
        temperature_flags = qartod.aggregate(list(qc.tests["temperature"].values()),
                                             ~np.isfinite(series.value("temperature")))
    if series.recorded("ph"):
        names("ph", "ph")
        run("ph", "ph", series.value("ph"),
            series.at_limit("vint_offset") if series.recorded("vint_offset") else None, temperature_flags)
    if series.recal is not None:
        qc.names["ph_recalibrated"] = ("pH_recalibrated", "ph_recalibrated")
        limit = [a if a is not None else b for a, b in zip(
            series.at_limit("vint_offset") if series.recorded("vint_offset") else [None] * series.n,
            series.at_limit("vint") if series.recorded("vint") else [None] * series.n)]
        run("ph_recalibrated", "ph", series.recal.ph, limit, temperature_flags)
    order = ["ph", "temperature", "pressure", "ph_recalibrated"]
    qc.tests = {k: qc.tests[k] for k in order if k in qc.tests}
    qc.aggregate = {k: qc.aggregate[k] for k in order if k in qc.aggregate}
    return qc


def qc_counts(flags):
    return {v: int(np.count_nonzero(flags == v)) for v in qartod.FLAG_VALUES}


def qc_report_lines(series):
    """Per test of each variable, the timing/gap test and per diagnostic: counts of each flag."""
    qc = series.qc()
    lines = []
    fmt = lambda c: "pass %d, suspect %d, fail %d, not evaluated %d, missing %d" % (
        c[1], c[3], c[4], c[2], c[9])
    for key, tests in qc.tests.items():
        for test, flags in tests.items():
            lines.append(("%s %s" % (qc.names[key][0], test), fmt(qc_counts(flags))))
        lines.append(("%s aggregate" % qc.names[key][0], fmt(qc_counts(qc.aggregate[key]))))
    if qc.timing is not None:
        lines.append(("time timing_gap", fmt(qc_counts(qc.timing))))
    for name, flags in qc.diagnostics.items():
        lines.append(("%s diagnostic" % name, fmt(qc_counts(flags))))
    return lines


def flagged_runs(series, flags):
    """Runs of consecutive records flagged 3 or 4: (first index, last index, worst flag)."""
    runs = []
    for k in np.flatnonzero((flags == qartod.SUSPECT) | (flags == qartod.FAIL)):
        if runs and runs[-1][1] == k - 1 and series.dep_index[k] == series.dep_index[k - 1]:
            runs[-1] = (runs[-1][0], k, max(runs[-1][2], int(flags[k])))
        else:
            runs.append((k, k, int(flags[k])))
    return runs


def cmd_qc(args):
    if args.defaults:
        with output(args.output) as out:
            out.write(qartod.DEFAULTS)
        if args.output:
            print(os.path.abspath(args.output))
        return
    if not args.input:
        raise UserError("qc needs an INPUT (or --defaults for the configuration file)")
    series, label = load(args)
    qc = series.qc()
    from .provenance import describe_lines
    with output(args.output) as out:
        print(label, file=out)
        print("thresholds: %s" % qc.config.source(), file=out)
        for line in describe_lines(series, "qc", comments=False):
            print("  " + line, file=out)
        for name, text in qc_report_lines(series):
            print("  %-30s %s" % (name, text), file=out)
        named = [(qc.names[k][0] + " " + t, f) for k, tests in qc.tests.items() for t, f in tests.items()]
        if qc.timing is not None:
            named.append(("time timing_gap", qc.timing))
        named += [(n + " diagnostic", f) for n, f in qc.diagnostics.items()]
        for name, flags in named:
            for first, last, worst in flagged_runs(series, flags):
                what = "suspect" if worst == qartod.SUSPECT else "fail"
                where = series.describe(first) if first == last else "%s to %s, %d records" % (
                    series.describe(first), series.describe(last), last - first + 1)
                print("%s: %s: %s" % (name, what, where), file=out)
