"""The csv command: one row per record, the provenance in comment lines ("#") above the header row."""
import csv

import numpy as np

from . import qartod
from .common import iso_time, output, zone_label
from .fields import record_fields
from .provenance import describe_lines
from .series import CORRECTED, RAW, load


def derived_columns(series):
    """Columns after the record's fields: the corrected temperature and pH, the recomputed pH and the
    quality flags: [(name, values per record)]."""
    cols = []
    for name in ("temperature", "ph"):
        if series.recorded(name):
            value = series.value(name)
            digits = "%.3f" if name == "temperature" else "%.6f"
            texts = []
            for k, (_, _, t, _) in enumerate(series.rows):
                if not series.applied_offset[k]:
                    texts.append(t.get(RAW[name], "").strip())
                else:
                    texts.append(digits % value[k] if np.isfinite(value[k]) else "nan")
            cols.append((CORRECTED[name].csv_name, texts))
    r = series.recal
    if r is not None:
        cols.append(("pH_recalibrated", ["%.6f" % x if np.isfinite(x) else "" for x in r.ph]))
        cols.append(("E0_int_25C_recalibrated", ["%.6f" % x for x in r.e0int]))
        if r.ph_ext is not None:
            cols.append(("pH_ext_recalibrated", ["%.6f" % x if np.isfinite(x) else "" for x in r.ph_ext]))
    qc = series.qc()
    for key, flags in qc.aggregate.items():
        cols.append((qc.names[key][0] + "_qc", [str(f) for f in flags]))
    if qc.timing is not None:
        cols.append(("time_gap_qc", [str(f) for f in qc.timing]))
    from .qc import DIAGNOSTIC_NAMES
    for name, flags in qc.diagnostics.items():
        cols.append((DIAGNOSTIC_NAMES[name][0], [str(f) for f in flags]))
    notes = []
    for k in range(series.n):
        raised = ["%s:%s=%d" % (qc.names[key][0], test, flags[k]) for key, tests in qc.tests.items()
                  for test, flags in tests.items() if flags[k] in (qartod.SUSPECT, qartod.FAIL)]
        if qc.timing is not None and qc.timing[k] in (qartod.SUSPECT, qartod.FAIL):
            raised.append("time:timing_gap=%d" % qc.timing[k])
        raised += ["%s=%d" % (DIAGNOSTIC_NAMES[name][0][:-3], flags[k]) for name, flags in qc.diagnostics.items()
                   if flags[k] in (qartod.SUSPECT, qartod.FAIL)]
        notes.append(";".join(raised))
    cols.append(("qc_tests", notes))
    return cols


def column_notes(series):
    """Comment lines on the columns the header's constants produced."""
    lines = []
    for name in ("temperature", "ph"):
        if not series.recorded(name):
            continue
        f = CORRECTED[name]
        lines.append("%s: %s; %s as recorded" % (f.csv_name, f.long_name, record_fields().by_name[RAW[name]].csv_name))
    return lines


def cmd_csv(args):
    series, _ = load(args)
    used = [f for f in record_fields().all if series.recorded(f.nc_name)]
    extra = derived_columns(series)
    header = ["deployment"]
    for f in used:
        header.append(f.csv_name)
        if f.kind == "time":
            header.append("time_zone")
    header += [name for name, _ in extra]
    with output(args.output, newline="") as out:
        for line in describe_lines(series, "csv") + column_notes(series):
            out.write("# %s\n" % line)
        writer = csv.writer(out, lineterminator="\n")
        writer.writerow(header)
        for k, (dep, _, texts, values) in enumerate(series.rows):
            row = [dep.number]
            for f in used:
                if f.nc_name not in texts:
                    row += [""] * (2 if f.kind == "time" else 1)
                elif f.kind == "number":
                    row.append(values[f.nc_name])
                elif f.kind == "time":
                    row += [iso_time(values[f.nc_name], dep), zone_label(dep)]
                else:
                    row.append(texts[f.nc_name].strip())
            row += [values_[k] for _, values_ in extra]
            writer.writerow(row)
