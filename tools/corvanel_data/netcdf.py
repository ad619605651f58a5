"""The netcdf command: a CF-1.8 and ACDD-1.3 file of the series, its provenance in its attributes."""
import datetime as dt
import os

import numpy as np

from . import qartod
from .common import UserError, epoch_seconds, iso_duration, offset_name, utc_text, warn
from .fields import CONSTANTS, HEADER_LABELS, record_fields
from .provenance import corrections_text, firmware_text, history, tool_version
from .qc import DIAGNOSTIC_NAMES
from .series import CORRECTED, METADATA_NUMBERS, RAW, load

TEST_STANDARD_NAMES = {"gross_range": "gross_range_test_quality_flag",
                       "climatology": "climatology_test_quality_flag", "spike": "spike_test_quality_flag",
                       "rate_of_change": "rate_of_change_test_quality_flag",
                       "flat_line": "flat_line_test_quality_flag",
                       # The instrument's own checks: CF's general quality flag.
                       "converter_limit": "quality_flag", "input": "quality_flag"}
TEST_MEANINGS = {
    "converter_limit": "fail where a reading it is made from sat at or beyond its converter's limits",
    "input": "fail where the temperature it is computed with failed",
}
STANDARD_NAME_TABLE = "CF Standard Name Table v79"


class NetCDFWriter:
    def __init__(self, ds, classic):
        self.ds, self.classic = ds, classic

    def text(self, name, dims, values):
        """A text variable: strings (netCDF-4) or character arrays with a length dimension (classic)."""
        values = ["" if v is None else str(v) for v in values]
        if not self.classic:
            var = self.ds.createVariable(name, str, dims)
            for k, v in enumerate(values):
                var[k if dims else ...] = v
            return var
        width = max([1] + [len(v.encode("utf-8")) for v in values])
        dim = "%s_strlen" % name
        self.ds.createDimension(dim, width)
        var = self.ds.createVariable(name, "S1", dims + (dim,))
        var._Encoding = "utf-8"
        var[:] = np.array(values if dims else values[0], dtype="S%d" % width)
        return var

    def flags(self, name, dims, flags, long_name, standard_name=None):
        var = self.ds.createVariable(name, "i1", dims)
        var.long_name = long_name
        if standard_name:
            var.standard_name = standard_name
        var.flag_values = np.array(qartod.FLAG_VALUES, dtype="i1")
        var.flag_meanings = qartod.FLAG_MEANINGS
        var[:] = flags
        return var


def cmd_netcdf(args):
    series, label = load(args)
    try:
        import netCDF4
    except ImportError as e:
        raise UserError("NetCDF output needs Debian's python3-netcdf4 and python3-numpy (%s)" % e)
    out_path = args.output or os.path.splitext(os.path.basename(args.input[0]))[0] + ".nc"
    timed = series.n > 0 and bool(np.isfinite(series.clock_seconds).all())
    unknown = [d for d in series.deployments if d.records_field("time") and d.records and d.offset is None]
    if unknown:
        raise UserError("deployment %s recorded %s: give its offset from UTC with --utc-offset (such as "
                        "--utc-offset=-08:00) or utc_offset in the metadata file; NetCDF times are UTC" % (
                            ", ".join(str(d.number) for d in unknown),
                            "local time" if unknown[0].zone == "local" else "times in an unknown zone"))
    meta = series.meta
    placed = "latitude" in meta and "longitude" in meta
    if timed and not placed:
        warn("no position (--latitude and --longitude, or a metadata file): %s is not a CF timeSeries" % out_path)
    increasing = timed and bool(np.all(np.diff(series.utc_seconds) > 0))
    dim = "time" if increasing else "obs"
    qc = series.qc()
    ds = netCDF4.Dataset(out_path, "w", format="NETCDF3_64BIT_OFFSET" if args.classic else "NETCDF4")
    try:
        w = NetCDFWriter(ds, args.classic)
        _globals(ds, series, label, timed and placed)
        ds.createDimension(dim, series.n)
        ds.createDimension("deployment", len(series.deployments))
        aux = []
        if placed:
            for name, std, units, axis in (("lat", "latitude", "degrees_north", "Y"),
                                           ("lon", "longitude", "degrees_east", "X")):
                var = ds.createVariable(name, "f8", ())
                var.standard_name, var.long_name, var.units, var.axis = std, std, units, axis
                var[...] = meta[std]
                aux.append(name)
        if "depth" in meta:
            var = ds.createVariable("depth", "f8", ())
            var.standard_name = "depth"
            var.long_name = "nominal depth of the sensor below the sea surface"
            var.units, var.positive, var.axis = "m", "down", "Z"
            var[...] = meta["depth"]
            aux.append("depth")
        station = w.text("station_name", (), [station_name(series)])
        station.long_name = "station name"
        station.cf_role = "timeseries_id"
        aux.append("station_name")
        if series.recorded("time"):
            var = ds.createVariable("time", "f8", (dim,), **({} if dim == "time" else {"fill_value": np.nan}))
            var.standard_name, var.long_name = "time", "time of the sample (UTC)"
            var.units, var.calendar, var.axis = "seconds since 1970-01-01 00:00:00", "standard", "T"
            var.comment = "; ".join("deployment %d: %s" % (d.number, "clock set in GMT (UTC)" if d.gmt else
                                    "clock in local time, %s applied" % offset_name(d.offset))
                                    for d in series.deployments if d.offset is not None)
            var[:] = series.utc_seconds
            if dim == "obs":
                aux.insert(0, "time")
        if dim == "obs" and series.recorded("time"):
            warn("record times are not increasing throughout (a time repeated): %s keeps them as an auxiliary "
                 "coordinate along obs" % out_path)

        dep_id = ds.createVariable("deployment", "i4", ("deployment",))
        dep_id.long_name = "deployment number in the series"
        dep_id[:] = [d.number for d in series.deployments]
        index = ds.createVariable("deployment_index", "i4", (dim,))
        index.long_name = "index of the record's deployment along the deployment dimension"
        index[:] = series.dep_index.astype("i4")
        w.text("recorded_fields", ("deployment",), [d.letters() for d in series.deployments]).long_name = \
            "letters of the recorded data fields"
        w.text("source_file", ("deployment",), [d.label for d in series.deployments]).long_name = \
            "input the deployment was read from"
        _settings_variables(ds, w, series.deployments)

        coords = " ".join(aux)
        for f in record_fields().all:
            if f.kind != "time" and series.recorded(f.nc_name):
                _data_variable(ds, f, series.value(f.nc_name), dim, coords, "data file column \"%s\" (field %s)%s" % (
                    f.file_col, f.letter, "; averaged over the sample's readings (pH Sample average)"
                    if f.cell == "mean" else ""))
        for name in ("temperature", "ph"):
            if series.recorded(name):
                raw = record_fields().by_name[RAW[name]]
                _data_variable(ds, CORRECTED[name], series.value(name), dim, coords, "%s; the value as recorded "
                               "is %s (data file column \"%s\", field %s)" % (
                                   corrections_text(series), RAW[name], raw.file_col, raw.letter))
        for name, keys in CONSTANTS.items():
            if name in ds.variables:
                _constants(ds[name], series, keys)
        _recalibration_variables(ds, series, dim, coords)
        _qc_variables(ds, w, series, qc, dim, coords)
    finally:
        ds.close()
    print(os.path.abspath(out_path))


def station_name(series):
    return str(series.meta.get("station") or (series.deployments[0].settings.get("sensor_name")
                                              if series.deployments else None) or "corvanel")


def _globals(ds, series, label, feature):
    meta = series.meta
    deps = series.deployments
    qc = series.qc()
    now = dt.datetime.now(dt.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    first = deps[0].settings if deps else {}
    attrs = {
        "Conventions": "CF-1.8, ACDD-1.3",
        "title": "corvanel pH sensor data, %s" % station_name(series),
        "summary": "Seawater pH (total scale) and temperature from a corvanel autonomous DuraFET pH sensor, "
                   "with its electrode voltages and housekeeping readings, %d deployment(s) joined into one "
                   "series, with QARTOD-style quality flags." % len(deps),
        "keywords": "ocean acidification, seawater pH, sea water temperature, DuraFET, moored sensor",
        "id": "%s-%s" % (station_name(series), utc_text(np.nanmin(series.utc_seconds))
                         if np.isfinite(series.utc_seconds).any() else "undated"),
        "source": "corvanel autonomous ocean pH sensor (DuraFET)",
        "instrument": "DuraFET pH sensor%s" % (", DuraFET SN %s" % first["durafet_SN"]
                                                if first.get("durafet_SN") else ""),
        "platform": "mooring",
        "processing_level": "temperature with the header's TCOffset and pH recomputed with it (raw values as "
                            "recorded beside them); quality flags by corvanel-data qc%s" % (
                                "; pH recomputed with E0 from reference samples" if series.recal is not None
                                else ""),
        "history": history(series, "netcdf"),
        "date_created": now,
        "standard_name_vocabulary": STANDARD_NAME_TABLE,
        "comment": "Records of %d deployment(s) in time order; deployment_index gives each record's deployment. "
                   "Each deployment's header settings are variables along the deployment dimension, and also "
                   "global attributes where all deployments agree." % len(deps),
        "corvanel_data_version": tool_version(),
        "firmware_version": firmware_text(series),
        "input_files": "; ".join("%s (sha256 %s)" % (label, digest) for _, label, digest in series.inputs),
        # The quality-control configuration the flags were made with, whole:
        # "corvanel-data qc --thresholds FILE" with it written to FILE makes them again.
        "qc_configuration": qc.config.text,
        "qc_configuration_sha256": qc.config.digest,
        "qc_configuration_source": qc.config.source(),
        "qc_configuration_changes": "; ".join(qc.config.changes) or "none: the defaults",
    }
    if feature:
        attrs["featureType"] = "timeSeries"
        attrs["cdm_data_type"] = "Station"
    for key, unit in (("latitude", "degrees_north"), ("longitude", "degrees_east")):
        if key in meta:
            short = key[:3]
            attrs["geospatial_%s_min" % short] = attrs["geospatial_%s_max" % short] = meta[key]
            attrs["geospatial_%s_units" % short] = unit
    if "depth" in meta:
        attrs["geospatial_vertical_min"] = attrs["geospatial_vertical_max"] = meta["depth"]
        attrs["geospatial_vertical_units"] = "m"
        attrs["geospatial_vertical_positive"] = "down"
    t = series.utc_seconds[np.isfinite(series.utc_seconds)]
    if len(t):
        attrs["time_coverage_start"] = utc_text(t.min())
        attrs["time_coverage_end"] = utc_text(t.max())
        attrs["time_coverage_duration"] = iso_duration(t.max() - t.min())
        periods = {d.settings.get("sampling_period") for d in deps}
        if len(periods) == 1 and isinstance(next(iter(periods)), int) and next(iter(periods)) > 0:
            attrs["time_coverage_resolution"] = iso_duration(next(iter(periods)))
    for key, value in meta.items():
        if key not in METADATA_NUMBERS and key not in ("utc_offset", "station"):
            attrs[key] = value
    for key, value in attrs.items():
        ds.setncattr(key, value)


def _settings_variables(ds, w, deployments):
    keys = [(label, key, kind, units) for label, (key, kind, units) in HEADER_LABELS.items()]
    keys.append(("Deploy mode (pump on) or Test mode (pump off)", "mode", "text", None))
    for label, key, kind, units in keys:
        values = [d.settings.get(key) for d in deployments]
        if all(v is None for v in values):
            continue
        if kind == "htime":
            utc = [v - d.offset if isinstance(v, dt.datetime) and d.offset is not None else None
                   for v, d in zip(values, deployments)]
            var = ds.createVariable(key, "f8", ("deployment",), fill_value=np.nan)
            var.units = "seconds since 1970-01-01 00:00:00"
            var.calendar = "standard"
            var[:] = [epoch_seconds(v) if v else np.nan for v in utc]
            texts = [v.strftime("%Y-%m-%dT%H:%M:%SZ") if v else None for v in utc]
        elif kind in ("int", "float") and all(isinstance(v, (int, float)) for v in values):
            var = ds.createVariable(key, "i4" if kind == "int" else "f4", ("deployment",))
            if units:
                var.units = units
            var[:] = values
            texts = values
        else:
            var = w.text(key, ("deployment",), values)
            texts = [None if v is None else str(v) for v in values]
        var.long_name = 'data file header: "%s"' % label
        # (the global firmware_version says where each version comes from)
        if all(t == texts[0] for t in texts) and texts[0] is not None and key != "firmware_version":
            ds.setncattr(key, texts[0])


def _data_variable(ds, f, data, dim, coords, comment):
    if f.kind in ("number", "unsigned"):
        var = ds.createVariable(f.nc_name, "i4", (dim,), fill_value=np.int32(-1))
        data = np.ma.masked_equal(np.where(np.isfinite(data), data, -1).astype("i4"), -1)
        kind = np.int32
    else:
        var = ds.createVariable(f.nc_name, "f8", (dim,), fill_value=np.nan)
        kind = np.float64
    var.long_name = f.long_name
    if f.standard_name:
        var.standard_name = f.standard_name
    if f.units:
        var.units = f.units
    if f.lo is not None:
        var.valid_min, var.valid_max = kind(f.lo), kind(f.hi)
    if "time" in ds.variables:
        if f.cell:
            var.cell_methods = "time: " + f.cell
    var.coordinates = coords
    var.comment = comment
    var[:] = data


def _constants(var, series, keys):
    """The header's constants and serial numbers behind VAR as its attributes: one value where every
    deployment has the same, else one per deployment (numbers) or "deployment N: value" (text)."""
    deps = [d for d in series.deployments if d.records]
    for key in keys:
        values = [d.settings.get(key) for d in deps]
        if not values or all(v is None for v in values):
            continue
        if all(isinstance(v, (int, float)) for v in values):
            var.setncattr(key, np.float32(values[0]) if len(set(values)) == 1 else np.array(values, dtype="f4"))
        elif len(set(values)) == 1:
            var.setncattr(key, str(values[0]))
        else:
            var.setncattr(key, "; ".join("deployment %d: %s" % (d.number, v) for d, v in zip(deps, values)))


def _recalibration_variables(ds, series, dim, coords):
    r = series.recal
    if r is None:
        return
    rows = [("ph_recalibrated", r.ph, "1", "sea_water_ph_reported_on_total_scale",
             "sea water pH recomputed from the internal reference voltage with E0 from reference samples"),
            ("e0_int_25C_recalibrated", r.e0int, "V", None,
             "internal reference potential at 25 degrees C from reference samples")]
    if r.ph_ext is not None:
        rows.append(("ph_ext_recalibrated", r.ph_ext, "1", "sea_water_ph_reported_on_total_scale",
                     "sea water pH recomputed from the external reference voltage with E0 from reference samples"))
    for name, data, units, std, long_name in rows:
        var = ds.createVariable(name, "f8", (dim,), fill_value=np.nan)
        var.long_name, var.units = long_name, units
        if std:
            var.standard_name = std
            var.valid_min, var.valid_max = 0.0, 14.0
            if "time" in ds.variables:
                var.cell_methods = "time: mean"
        var.coordinates = coords
        var.comment = "reference samples %s; E0 model: %s; temperature with the header's TCOffset" % (
            os.path.basename(r.path), "one offset" if r.drift == "offset" else "linear drift")
        if name != "e0_int_25C_recalibrated":
            _constants(var, series, ["TCOffset", "durafet_SN", "capadap_SN"] +
                       (["ISE_SN"] if name == "ph_ext_recalibrated" else []))
        var[:] = data


def _append_ancillary(var, names):
    have = var.getncattr("ancillary_variables").split() if "ancillary_variables" in var.ncattrs() else []
    var.ancillary_variables = " ".join(have + [n for n in names if n not in have])


def _qc_variables(ds, w, series, qc, dim, coords):
    for name, flags in qc.diagnostics.items():
        _, nc, tested, what = DIAGNOSTIC_NAMES[name]
        var = w.flags(nc, (dim,), flags, "diagnostic flag of %s: %s" % (", ".join(tested.split()), what),
                      "quality_flag")
        var.coordinates = coords
        for t in tested.split():
            if t in ds.variables:
                _append_ancillary(ds[t], [nc])
    if qc.timing is not None and "time" in ds.variables:
        var = w.flags("time_qc_timing_gap", (dim,), qc.timing, "timing/gap test flag of time: fail after a "
                      "gap of more than %g sampling periods, suspect on a repeated time" %
                      qc.config.values["timing_gap"]["fail_periods"], "gap_test_quality_flag")
        var.coordinates = coords
        _append_ancillary(ds["time"], ["time_qc_timing_gap"])
    for key, tests in qc.tests.items():
        nc = qc.names[key][1]
        names = []
        var = w.flags(nc + "_qc", (dim,), qc.aggregate[key], "aggregate quality flag of " + nc,
                      "aggregate_quality_flag")
        var.comment = "worst of the tests%s" % (" and the diagnostics" if key.startswith("ph") else
                                                " and the battery diagnostic" if "battery" in qc.diagnostics else "")
        var.coordinates = coords
        names.append(nc + "_qc")
        for test, flags in tests.items():
            var = w.flags("%s_qc_%s" % (nc, test), (dim,), flags, "%s test flag of %s%s" % (
                test.replace("_", " "), nc, ": " + TEST_MEANINGS[test] if test in TEST_MEANINGS else ""),
                TEST_STANDARD_NAMES[test])
            var.coordinates = coords
            names.append("%s_qc_%s" % (nc, test))
        if key.startswith("ph"):
            names += [DIAGNOSTIC_NAMES[n][1] for n in qc.diagnostics]
        elif "battery" in qc.diagnostics:
            names.append(DIAGNOSTIC_NAMES["battery"][1])
        _append_ancillary(ds[nc], names)
