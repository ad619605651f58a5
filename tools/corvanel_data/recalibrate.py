"""Recalibration: E0 from reference samples by the firmware's own calibration arithmetic, the E0 model
through them, and every record's pH recomputed with it (data_chemistry)."""
import numpy as np

import data_chemistry

from .common import UserError, epoch_seconds, output, utc_text
from .fields import field_text
from .qc import reference_voltages
from .series import load


class Recalibration:
    """What recalibrate() found: the samples (s_*), the E0 models and the recomputed series."""


def recalibrate(series, path, drift):
    """E0 from each reference sample by the firmware's calibration, the E0 model
    through them, and the pH of every record recomputed with it."""
    try:
        samples = data_chemistry.read_samples(path)
    except data_chemistry.ChemistryError as e:
        raise UserError(str(e))
    vint, vext = reference_voltages(series)
    if vint is None:
        raise UserError("recalibration needs the internal reference voltage: %s or %s" %
                        (field_text("vint_offset"), field_text("vint")))
    if not (series.recorded("vtherm") or series.recorded("temperature")):
        raise UserError("recalibration needs the temperature: %s or %s" %
                        (field_text("vtherm"), field_text("temperature_raw")))
    if not np.isfinite(series.clock_seconds).any():
        raise UserError("recalibration needs the sample times: %s" % field_text("time"))
    try:
        r = Recalibration()
        r.path, r.drift = path, drift
        # The series' temperature, with the header's TCOffset; where only the
        # thermistor voltage was recorded, from it.
        offset = series.setting("TCOffset")
        offset = np.where(np.isfinite(offset), offset, 0.0)
        r.temperature = series.value("temperature").copy() if series.recorded("temperature") else \
            np.full(series.n, np.nan)
        vtherm = series.value("vtherm")
        have = np.isfinite(vtherm) & ~np.isfinite(r.temperature)
        if have.any():
            r.temperature[have] = data_chemistry.temperatures(vtherm[have], offset[have])
        sal = series.meta.get("salinity")
        r.salinity = np.full(series.n, sal) if sal is not None else series.setting("default_salinity")
        base = series.utc_seconds if series.all_utc else series.clock_seconds
        r.base_utc = series.all_utc
        # Each sample's place among the records: two neighbours and a weight.
        rows = []
        for n, clock, zone, ph, t, s in samples:
            if zone is not None:
                if not np.isfinite(series.utc_seconds).any():
                    raise UserError("%s line %d: the sample's time has a zone but the records' zone is not "
                                    "known: give --utc-offset" % (path, n))
                at, ref = epoch_seconds(clock - zone), series.utc_seconds
            else:
                at, ref = epoch_seconds(clock), series.clock_seconds
            rows.append((n, clock, ph, t, s) + _bracket(series, ref, at, path, n))
        lo, hi = np.array([x[6] for x in rows]), np.array([x[7] for x in rows])
        w = np.array([x[8] for x in rows])
        mix = lambda a: a[lo] * (1 - w) + a[hi] * w
        r.samples = rows
        r.s_time = mix(base)
        r.s_ph = np.array([x[2] for x in rows])
        r.s_vint = mix(vint)
        r.s_temp = np.array([x[3] if x[3] is not None else v for x, v in zip(rows, mix(r.temperature))])
        r.s_sal = np.array([x[4] if x[4] is not None else v for x, v in zip(rows, mix(r.salinity))])
        r.s_vext = mix(vext) if vext is not None else np.full(len(rows), np.nan)
        has_ext = bool(np.isfinite(r.s_vext).all() and np.isfinite(r.s_sal).all())
        r.s_e0int, r.s_e0ext = data_chemistry.calibrate(r.s_ph, r.s_vint, np.where(has_ext, r.s_vext, 0.0),
                                                         r.s_temp, np.where(has_ext, r.s_sal, 35.0))
        r.t0 = r.s_time[0]
        r.int_model = data_chemistry.fit_e0(r.s_time, r.s_e0int, drift)
        e0 = lambda model, t: model[0] + model[1] * (t - r.t0)
        r.e0int = e0(r.int_model, base)
        ok = np.isfinite(vint) & np.isfinite(r.temperature)
        r.ph = np.full(series.n, np.nan)
        r.ph[ok] = data_chemistry.ph_int(vint[ok], r.temperature[ok], r.e0int[ok])
        r.s_residual = data_chemistry.ph_int(r.s_vint, r.s_temp, e0(r.int_model, r.s_time)) - r.s_ph
        r.ph_ext = None
        if has_ext:
            r.ext_model = data_chemistry.fit_e0(r.s_time, r.s_e0ext, drift)
            r.e0ext = e0(r.ext_model, base)
            ok &= np.isfinite(vext) & np.isfinite(r.salinity)
            r.ph_ext = np.full(series.n, np.nan)
            r.ph_ext[ok] = data_chemistry.ph_ext(vext[ok], r.temperature[ok], r.salinity[ok], r.e0ext[ok])
            r.s_residual_ext = data_chemistry.ph_ext(r.s_vext, r.s_temp, r.s_sal,
                                                     e0(r.ext_model, r.s_time)) - r.s_ph
        r.n = series.n
        return r
    except data_chemistry.ChemistryError as e:
        raise UserError(str(e))


def _bracket(series, ref, at, path, n):
    """(the sample's time in seconds, lower record index, upper record index, weight) of a reference
    sample at AT: between two neighbouring records of one deployment no further apart than 1.5
    sampling periods."""
    for k in range(series.n):
        if ref[k] == at:
            return at, k, k, 0.0
    for k in range(series.n - 1):
        a, b = ref[k], ref[k + 1]
        if a < at < b and series.dep_index[k] == series.dep_index[k + 1]:
            if series.period[k] > 0 and b - a > 1.5 * series.period[k]:
                raise UserError("%s line %d: the sample falls in a gap of the records (%s to %s)" %
                                (path, n, series.describe(k), series.describe(k + 1)))
            return at, k, k + 1, (at - a) / (b - a)
    raise UserError("%s line %d: the sample's time lies outside the records" % (path, n))


def recalibration_lines(r):
    lines = ["reference samples %s: %d; E0 model: %s" % (
        r.path, len(r.samples), "one offset (their mean)" if r.drift == "offset" else "linear drift")]
    lines.append("  %-22s %9s %8s %7s %10s %11s %11s %9s" % (
        "time (%s)" % ("UTC" if r.base_utc else "unit's clock"), "pH", "T (C)", "S", "Vint (V)", "E0int25 (V)",
        "E0ext25 (V)", "residual"))
    for k, (n, clock, ph, t, s, *_rest) in enumerate(r.samples):
        lines.append("  %-22s %9.4f %8.3f %7.3f %10.6f %11.6f %11s %+9.5f" % (
            _time_text(r, r.s_time[k]), ph, r.s_temp[k], r.s_sal[k], r.s_vint[k], r.s_e0int[k],
            "%.6f" % r.s_e0ext[k] if r.ph_ext is not None else "-", r.s_residual[k]))
    models = [("E0int25", r.int_model)] + ([("E0ext25", r.ext_model)] if r.ph_ext is not None else [])
    for name, (a, b) in models:
        lines.append("  %s = %.6f V%s" % (name, a, " %+.6f V/day from %s" % (b * 86400, _time_text(r, r.t0))
                                             if r.drift == "linear" else ""))
    for name, res in [("", r.s_residual)] + ([(" (external reference)", r.s_residual_ext)]
                                             if r.ph_ext is not None else []):
        lines.append("  residuals%s (recomputed - reference pH): rms %.5f, largest %.5f" % (
            name, float(np.sqrt(np.mean(np.square(res)))), float(np.max(np.abs(res)))))
    return lines


def _time_text(r, seconds):
    """Seconds in the recalibration's time base as ISO 8601."""
    return utc_text(seconds) if r.base_utc else utc_text(seconds)[:-1]


def cmd_recalibrate(args):
    series, label = load(args)
    with output(args.output) as out:
        print(label, file=out)
        for line in recalibration_lines(series.recal):
            print(line, file=out)
        ph = series.recal.ph
        if np.isfinite(ph).any():
            print("  recomputed pH: %d records, %.4f to %.4f (pH %s)" % (
                np.count_nonzero(np.isfinite(ph)), np.nanmin(ph), np.nanmax(ph),
                "%.4f to %.4f" % (np.nanmin(series.value("ph")), np.nanmax(series.value("ph")))
                if series.recorded("ph") else "not recorded"), file=out)
