"""The deployments of all inputs as one series in time order.

The same deployment seen in several inputs (a "gdata" capture and the card's
copy, two copies of a file) is one deployment whose records are each kept
once; times that go backwards within the series are refused, naming the
line. The series also carries the products' temperature and pH: the unit
records both without the header's TCOffset, so they are recomputed with it
by the firmware's own chemistry (data_chemistry), the raw values kept.
"""
import datetime as dt
import hashlib
import os
import re

import numpy as np

import data_chemistry

from .common import UserError, epoch_seconds, iso_time, warn
from .fields import ADS1248_FULL_SCALE, Description, converter_span, record_fields
from .reading import NO_HEADER, fat_offset, parse, parse_errors, read_input, what_it_is, NoFile

# The products' temperature and pH, made from the recorded fields of RAW.
CORRECTED = {
    "temperature": Description("float", "temperature_C", "temperature", "degree_C",
                               "sea water temperature from the DuraFET thermistor, with the header's TCOffset",
                               "sea_water_temperature", -2.5, 40.0, cell="mean"),
    "ph": Description("float", "pH_total", "ph", "1",
                      "sea water pH on the total scale from the internal reference, with the temperature "
                      "corrected by the header's TCOffset", "sea_water_ph_reported_on_total_scale", 0.0, 14.0,
                      cell="mean"),
}
RAW = {"temperature": "temperature_raw", "ph": "ph_raw"}

METADATA_NUMBERS = {"latitude": (-90, 90), "longitude": (-180, 360), "depth": (-12000, 12000),
                    "salinity": (0, 50)}


class SourceLine(int):
    """A record's line number, with the input it was read from when that is not its deployment's."""

    def __new__(cls, number, label):
        line = super().__new__(cls, number)
        line.label = label
        return line


def line_label(dep, lineno):
    return getattr(lineno, "label", dep.label)


def describe_record(v, dep):
    parts = []
    if "sample_number" in v:
        parts.append("#%d" % v["sample_number"])
    if "time" in v:
        parts.append(iso_time(v["time"], dep))
    return ", ".join(parts) or "no number or time recorded"


def read_metadata(args):
    """Station metadata: the metadata file's "key = value" lines, then the options over them."""
    from .common import parse_offset
    meta = {}
    if getattr(args, "metadata", None):
        try:
            with open(args.metadata, encoding="utf-8") as f:
                lines = f.read().split("\n")
        except OSError as e:
            raise UserError("%s: %s" % (args.metadata, e.strerror))
        for n, line in enumerate(lines, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            key, eq, value = line.partition("=")
            key, value = key.strip(), value.strip()
            if not eq or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", key):
                raise UserError("%s line %d: not a \"key = value\" line: %r" % (args.metadata, n, line))
            meta[key] = value
    for key in ("latitude", "longitude", "depth", "utc_offset", "station", "salinity"):
        if getattr(args, key, None) is not None:
            meta[key] = str(getattr(args, key))
    for key, (lo, hi) in METADATA_NUMBERS.items():
        if key in meta:
            try:
                meta[key] = float(meta[key])
            except ValueError:
                raise UserError("%s is not a number: %r" % (key, meta[key]))
            if not lo <= meta[key] <= hi:
                raise UserError("%s %g is outside %g to %g" % (key, meta[key], lo, hi))
    if "utc_offset" in meta:
        meta["utc_offset"] = parse_offset(meta["utc_offset"])
    return meta


class Series:
    """The records of all deployments of all inputs, in time order, as one series."""

    def __init__(self, deployments, inputs, error_log, meta, args):
        self.deployments, self.inputs, self.error_log, self.meta = deployments, inputs, error_log, meta
        self.labels = [label for _, label, _ in inputs]
        self.args = args
        self.rows = [(d, lineno, texts, values) for d in deployments for lineno, texts, values in d.records]
        self.n = len(self.rows)
        self.dep_index = np.array([deployments.index(d) for d, _, _, _ in self.rows], dtype=int)
        self.clock = [v.get("time") for _, _, _, v in self.rows]
        self.clock_seconds = np.array([epoch_seconds(t) if t else np.nan for t in self.clock])
        self.utc_seconds = np.array([epoch_seconds(t - d.offset) if t and d.offset is not None else np.nan
                                     for (d, _, _, _), t in zip(self.rows, self.clock)])
        self.period = np.array([float(d.settings.get("sampling_period") or 0)
                                if isinstance(d.settings.get("sampling_period"), int) else 0.0
                                for d, _, _, _ in self.rows])
        self.derived = {}
        self._qc = None
        self.recal = None
        self.notes = []
        self._correct()

    def recorded(self, name):
        """Whether any deployment records the field of this tool's NAME (its nc_name), or the field a
        corrected value is made from."""
        return any(d.records_field(RAW.get(name, name)) for d in self.deployments)

    def value(self, name):
        if name in self.derived:
            return self.derived[name]
        return np.array([float(v[name]) if name in v else np.nan for _, _, _, v in self.rows])

    def setting(self, key):
        return np.array([d.settings.get(key) if isinstance(d.settings.get(key), (int, float)) else np.nan
                         for d, _, _, _ in self.rows], dtype=float)

    @property
    def all_utc(self):
        return self.n > 0 and bool(np.isfinite(self.utc_seconds).all())

    def times(self):
        """Seconds of each record for differences: UTC where known, else the clock's."""
        return np.where(np.isfinite(self.utc_seconds), self.utc_seconds, self.clock_seconds)

    def describe(self, k):
        d, lineno, _, v = self.rows[k]
        return "%s line %d (%s)" % (line_label(d, lineno), lineno, describe_record(v, d))

    def qc(self):
        if self._qc is None:
            from .qc import run_qc
            self._qc = run_qc(self)
        return self._qc

    def firmware_versions(self):
        """The firmware's versions as the inputs give them: [(version, where)]."""
        out = []
        for d in self.deployments:
            if d.settings.get("firmware_version"):
                out.append((d.settings["firmware_version"], "header of deployment %d" % d.number))
            elif d.firmware:
                out.append((d.firmware[0], "console capture %s" % d.firmware[1]))
        return out

    # ------------------------------------------------------------ converter limits

    def at_limit(self, name):
        """Per record: whether field NAME's reading sat at or beyond its converter's limits (None where
        the field was not recorded or holds no number)."""
        field = record_fields().by_name[name]
        out = []
        for d, _, _, v in self.rows:
            x = v.get(name)
            span = converter_span(field, d.settings)
            if x is None or span is None or not np.isfinite(x):
                out.append(None)
            else:
                out.append(bool(x <= span[0] + field.digit or x >= span[1] - field.digit))
        return out

    def temperature_at_limit(self):
        """Per record: the thermistor voltage at its converter's limits; where the voltage was not
        recorded, the recorded temperature at or below that of a thermistor voltage at full scale."""
        out = self.at_limit("vtherm") if self.recorded("vtherm") else [None] * self.n
        raw = self.value("temperature_raw") if self.recorded("temperature_raw") else np.full(self.n, np.nan)
        need = [k for k in range(self.n) if out[k] is None and np.isfinite(raw[k])]
        if need:
            coldest = float(data_chemistry.temperatures([ADS1248_FULL_SCALE], [0.0])[0])
            for k in need:
                out[k] = bool(raw[k] <= coldest + 0.0005)
        return out

    # ------------------------------------------------------------ the corrected temperature and pH

    def _correct(self):
        """The products' temperature and pH: the recorded ones where the header's TCOffset is 0, else
        recomputed with it through the firmware's chemistry (the thermistor voltage, and the internal
        reference voltage, where recorded; else from the recorded values)."""
        self.applied_offset = np.zeros(self.n, dtype=bool)
        if not (self.recorded("temperature") or self.recorded("ph")):
            return
        offset = self.setting("TCOffset")
        unknown = [d.number for d in self.deployments if d.records and "TCOffset" not in d.settings and
                   (d.records_field("temperature_raw") or d.records_field("ph_raw"))]
        if unknown:
            self.notes.append("deployment %s: no header block, so no TCOffset: temperature and pH as recorded" %
                              ", ".join(map(str, unknown)))
        raw_t, raw_ph = self.value("temperature_raw"), self.value("ph_raw")
        need = np.isfinite(offset) & (offset != 0)
        self.applied_offset = need.copy()
        t = raw_t.copy()
        ph = raw_ph.copy()
        try:
            if need.any():
                vtherm = self.value("vtherm")
                a = need & np.isfinite(vtherm)
                if a.any():
                    t[a] = data_chemistry.temperatures(vtherm[a], offset[a])
                b = need & ~np.isfinite(vtherm) & np.isfinite(raw_t)
                # The firmware adds the offset to the thermistor's temperature in single precision.
                t[b] = np.float32(raw_t[b]) + np.float32(offset[b])
                e0 = self.setting("Eo_int_25C")
                vio = self.value("vint_offset")
                todo = need & np.isfinite(raw_ph)
                ph[todo] = np.nan
                a = todo & np.isfinite(vio) & np.isfinite(t) & np.isfinite(e0)
                if a.any():
                    ph[a] = data_chemistry.ph_int(vio[a], t[a], e0[a])
                # Without the voltage, the one the unit's pH came from.
                b = todo & ~a & np.isfinite(raw_t) & np.isfinite(t) & np.isfinite(e0)
                if b.any():
                    eint = data_chemistry.eint(raw_ph[b], raw_t[b], e0[b])
                    ph[b] = data_chemistry.ph_int(eint, t[b], e0[b])
        except data_chemistry.ChemistryError as e:
            raise UserError(str(e))
        if self.recorded("temperature"):
            self.derived["temperature"] = t
        if self.recorded("ph"):
            self.derived["ph"] = ph


# ---------------------------------------------------------------- loading

def _record_key(dep, record):
    _, texts, values = record
    if "sample_number" in values or "time" in values:
        return values.get("sample_number"), values.get("time")
    return tuple(texts[f.nc_name] for f in dep.columns)


def _same_deployment(a, b):
    """Whether A and B are the same deployment: the same header block, or (a console capture, which has
    none) the same fields and a record in common."""
    if a.columns != b.columns:
        return False
    if a.source == b.source == "header block":
        return a.settings == b.settings
    keys = {_record_key(a, r): r for r in a.records}
    return any(keys.get(_record_key(b, r), (None, None))[1] == r[1] for r in b.records)


def _absorb(into, other):
    """Adds the records of OTHER, the same deployment seen again, that INTO lacks."""
    have = {_record_key(into, r): r for r in into.records}
    added = 0
    for lineno, texts, values in other.records:
        key = _record_key(into, (lineno, texts, values))
        if key in have:
            if have[key][1] != texts:
                warn("%s line %d: the same sample as %s line %d (%s) with other values; the latter kept" % (
                    other.label, lineno, line_label(into, have[key][0]), have[key][0], describe_record(values, into)))
            continue
        record = (SourceLine(lineno, other.label), texts, values)
        into.records.append(record)
        have[key] = record
        added += 1
    if added:
        if into.records_field("sample_number"):
            into.records.sort(key=lambda r: r[2]["sample_number"])
        elif into.records_field("time"):
            into.records.sort(key=lambda r: r[2]["time"])
    into.copies.append((other.label, len(other.records), added))
    into.firmware = into.firmware or other.firmware


def merge_copies(deployments):
    """The deployments, each seen once: copies of one are merged into the one read from a header block
    (else the first)."""
    out = []
    for dep in deployments:
        for k, seen in enumerate(out):
            if _same_deployment(seen, dep):
                if seen.source != "header block" and dep.source == "header block":
                    _absorb(dep, seen)
                    dep.copies = seen.copies + dep.copies
                    out[k] = dep
                else:
                    _absorb(seen, dep)
                break
        else:
            out.append(dep)
    return out


def check_order(deployments):
    """Refuses times that go backwards: within a deployment, and from one deployment to the next where
    both times are in the same base (both UTC, or both the unit's clock in an unknown zone)."""
    for dep in deployments:
        if not dep.records_field("time"):
            continue
        for (l0, _, v0), (l1, _, v1) in zip(dep.records, dep.records[1:]):
            if v1["time"] < v0["time"]:
                raise UserError("%s line %d (%s): time before that of %s line %d (%s): the records' times go "
                                "backwards" % (line_label(dep, l1), l1, describe_record(v1, dep),
                                               line_label(dep, l0), l0, describe_record(v0, dep)))
    timed = [d for d in deployments if d.records and d.records_field("time")]
    for a, b in zip(timed, timed[1:]):
        if (a.offset is None) != (b.offset is None):
            continue
        la, _, va = a.records[-1]
        lb, _, vb = b.records[0]
        ta = va["time"] - (a.offset or dt.timedelta(0))
        tb = vb["time"] - (b.offset or dt.timedelta(0))
        if tb < ta:
            raise UserError("%s line %d (deployment %d, %s) is before %s line %d (deployment %d, %s): the series' "
                            "times go backwards; take the deployments apart with --deployment N" % (
                                line_label(b, lb), lb, b.number, describe_record(vb, b),
                                line_label(a, la), la, a.number, describe_record(va, a)))


def read_series_input(path, name):
    """The deployments and notes of one input, its label and digest; errors name the input."""
    data, label = read_input(path, name)
    try:
        found, notes = parse(data)
    except UserError as e:
        # Named as given, or as the file on the card image.
        where = path if label == os.path.basename(path) else label
        text = str(e)
        if text == NO_HEADER:
            what = what_it_is(data)
            if what:
                raise UserError("%s: %s, not a data file, console capture or card image (%s)" % (where, what, text))
        raise UserError("%s: %s" % (where, text))
    return found, notes, label, hashlib.sha256(data).hexdigest()


def load(args, default_name="DATA.TXT"):
    meta = read_metadata(args)
    deployments, inputs, error_log = [], [], []
    for path in args.input:
        found, notes, label, digest = read_series_input(path, args.file or default_name)
        inputs.append((path, label, digest))
        for lineno, reason in notes:
            warn("%s line %d: %s" % (label, lineno, reason))
        for dep in found:
            dep.label = label
            if dep.firmware:
                dep.firmware = (dep.firmware, label)
            for lineno, reason in dep.malformed:
                warn("%s line %d: %s; skipped" % (label, lineno, reason))
            if dep.dropped_repeats:
                warn("%s: deployment %d: %d record lines appeared twice%s; kept once" % (
                    label, dep.number, dep.dropped_repeats,
                    " in the capture" if dep.source == "console column line" else ""))
        deployments += found
        if fat_offset(path) is not None and not args.errors:
            try:
                log, log_label = read_input(path, "ERROR.TXT")
                error_log += [(log_label, k, when, text) for k, when, text in parse_errors(log)[0]]
            except NoFile:
                pass
    for path in args.errors or []:
        log, log_label = read_input(path, "ERROR.TXT")
        error_log += [(log_label, k, when, text) for k, when, text in parse_errors(log)[0]]
    # Two copies of one error log are one log.
    error_log = list({(when, text): (label, k, when, text) for label, k, when, text in error_log}.values())
    merged = merge_copies(deployments)
    for dep in merged:
        for label, seen, added in dep.copies:
            warn("%s: the records of deployment %s (%s) seen again: %d, of them %d new" % (
                label, dep.label, "header block at line %d" % dep.line if dep.source == "header block"
                else "console column line", seen, added))
    deployments = merged
    if len(args.input) > 1:
        # Files given in any order make one series in time order.
        start = lambda d: ((d.records[0][2].get("time") if d.records else None) or d.settings.get("start_time")
                           or dt.datetime.max)
        deployments.sort(key=start)
    for k, dep in enumerate(deployments, 1):
        dep.number = k
        dep.offset = dt.timedelta(0) if dep.gmt else meta.get("utc_offset")
    if args.deployment is not None:
        chosen = [d for d in deployments if d.number == args.deployment]
        if not chosen:
            raise UserError("there is no deployment %d (the input has %d)" % (args.deployment, len(deployments)))
        deployments = chosen
    check_order(deployments)
    series = Series(deployments, inputs, error_log, meta, args)
    for note in series.notes:
        warn(note)
    if getattr(args, "reference", None):
        from .recalibrate import recalibrate
        series.recal = recalibrate(series, args.reference, args.drift)
    return series, ", ".join(series.labels)

