"""The CF-1.8 rules a corvanel NetCDF file must keep, checked on the file
itself, with udunits2 (through its C library) for the units.

check(path) returns the list of broken rules; empty when the file conforms.
Standard names are checked against the part of the CF standard name table
(version 79) that the files use, with each name's canonical units.
"""
import ctypes
import ctypes.util
import re

import netCDF4
import numpy as np

CANONICAL_UNITS = {
    "time": "s", "latitude": "degrees_north", "longitude": "degrees_east", "depth": "m",
    "sea_water_temperature": "K", "sea_water_pressure": "dbar", "sea_water_ph_reported_on_total_scale": "1",
    "relative_humidity": "1", "aggregate_quality_flag": None, "gross_range_test_quality_flag": None,
    "climatology_test_quality_flag": None, "spike_test_quality_flag": None,
    "rate_of_change_test_quality_flag": None, "flat_line_test_quality_flag": None,
    "gap_test_quality_flag": None, "quality_flag": None,
}
CELL_METHODS = {"point", "sum", "maximum", "median", "mid_range", "minimum", "mean", "mode",
                "standard_deviation", "variance"}
CALENDARS = {"standard", "gregorian", "proleptic_gregorian", "noleap", "365_day", "all_leap", "366_day",
             "360_day", "julian", "none"}
# ACDD-1.3: highly recommended, and the recommended attributes these files carry, some where the
# file has times, a position or a depth.
ACDD = {None: ["title", "summary", "keywords", "Conventions", "id", "history", "source", "processing_level",
               "date_created", "standard_name_vocabulary", "instrument", "platform"],
        "time": ["time_coverage_start", "time_coverage_end", "time_coverage_duration"],
        "lat": ["geospatial_lat_min", "geospatial_lat_max", "geospatial_lon_min", "geospatial_lon_max"],
        "depth": ["geospatial_vertical_min", "geospatial_vertical_max", "geospatial_vertical_positive"]}


class Udunits:
    def __init__(self):
        lib = ctypes.CDLL(ctypes.util.find_library("udunits2") or "libudunits2.so.0")
        lib.ut_set_error_message_handler(lib.ut_ignore)
        lib.ut_read_xml.restype = ctypes.c_void_p
        lib.ut_read_xml.argtypes = [ctypes.c_char_p]
        lib.ut_parse.restype = ctypes.c_void_p
        lib.ut_parse.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.ut_are_convertible.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        lib.ut_free.argtypes = [ctypes.c_void_p]
        self.lib = lib
        self.system = lib.ut_read_xml(None)
        assert self.system, "udunits2 found no units database"

    def parse(self, text):
        return self.lib.ut_parse(self.system, text.strip().encode(), 0)  # UT_ASCII

    def convertible(self, a, b):
        ua, ub = self.parse(a), self.parse(b)
        try:
            return bool(ua and ub and self.lib.ut_are_convertible(ua, ub))
        finally:
            for u in (ua, ub):
                if u:
                    self.lib.ut_free(u)


def check(path):
    units = Udunits()
    broken = []
    with netCDF4.Dataset(path) as ds:
        ds.set_auto_mask(False)
        g = {a: ds.getncattr(a) for a in ds.ncattrs()}
        if "CF-1.8" not in str(g.get("Conventions", "")):
            broken.append("Conventions does not name CF-1.8")
        names = set(ds.variables)
        for needs, attrs in ACDD.items():
            if needs is None or needs in names:
                broken += ["global attribute %s missing" % a for a in attrs if a not in g]
        if "time" in names and "lat" in names:
            broken += ["global attribute %s missing" % a for a in ("featureType", "cdm_data_type") if a not in g]
        std_names = {ds[v].getncattr("standard_name") for v in names if "standard_name" in ds[v].ncattrs()}
        for name, var in ds.variables.items():
            a = {k: var.getncattr(k) for k in var.ncattrs()}
            where = "%s: " % name
            if "units" in a:
                if not units.parse(a["units"]):
                    broken.append(where + "units %r are not udunits2 units" % a["units"])
            std = a.get("standard_name")
            if std is not None:
                base = std.split()[0]
                if base not in CANONICAL_UNITS:
                    broken.append(where + "standard_name %r not in the table" % std)
                elif CANONICAL_UNITS[base] is not None:
                    if "units" not in a:
                        broken.append(where + "standard_name %r without units" % std)
                    elif not units.convertible(a["units"].split(" since ")[0], CANONICAL_UNITS[base]):
                        broken.append(where + "units %r do not fit %s (%s)" % (a["units"], std, CANONICAL_UNITS[base]))
            if "_FillValue" in a and np.asarray(a["_FillValue"]).dtype != var.dtype:
                broken.append(where + "_FillValue of another type")
            for attr in ("valid_min", "valid_max"):
                if attr in a and np.asarray(a[attr]).dtype != var.dtype:
                    broken.append(where + "%s of another type" % attr)
            if "valid_min" in a and "valid_max" in a and not a["valid_min"] <= a["valid_max"]:
                broken.append(where + "valid_min above valid_max")
            for attr in ("coordinates", "ancillary_variables"):
                for ref in a.get(attr, "").split():
                    if ref not in names:
                        broken.append(where + "%s names %r, which is not a variable" % (attr, ref))
            if "flag_values" in a or "flag_meanings" in a:
                values = np.atleast_1d(a.get("flag_values", []))
                meanings = str(a.get("flag_meanings", "")).split()
                if values.dtype != var.dtype:
                    broken.append(where + "flag_values of another type than the variable")
                if len(values) != len(meanings) or len(set(values.tolist())) != len(values):
                    broken.append(where + "flag_values and flag_meanings do not pair up")
                if not all(re.fullmatch(r"[A-Za-z0-9_.+\-@]+", m) for m in meanings):
                    broken.append(where + "a flag meaning is not one word")
            if "cell_methods" in a:
                for m in re.finditer(r"([\w ]+?):\s*(\w+)", a["cell_methods"]):
                    subject, method = m.group(1).strip(), m.group(2)
                    if subject not in var.dimensions and subject not in std_names and subject != "area":
                        broken.append(where + "cell_methods subject %r is neither a dimension nor a standard name"
                                      % subject)
                    if method not in CELL_METHODS:
                        broken.append(where + "cell_methods method %r unknown" % method)
            if "calendar" in a and a["calendar"] not in CALENDARS:
                broken.append(where + "calendar %r unknown" % a["calendar"])
            if "axis" in a and a["axis"] not in ("X", "Y", "Z", "T"):
                broken.append(where + "axis %r" % a["axis"])
            if "positive" in a and a["positive"] not in ("up", "down"):
                broken.append(where + "positive %r" % a["positive"])
            if " since " in a.get("units", "") and not re.fullmatch(
                    r"\w+ since \d{4}-\d\d-\d\d( \d\d:\d\d:\d\d)?( UTC)?", a["units"]):
                broken.append(where + "time units %r" % a["units"])
            if var.dimensions == (name,):
                data = var[:]
                if np.issubdtype(data.dtype, np.number) and (
                        not np.isfinite(data).all() or not (np.all(np.diff(data) > 0) or np.all(np.diff(data) < 0))):
                    broken.append(where + "coordinate variable not strictly monotonic or with missing values")
        # A time series: one instance, named by the variable with cf_role timeseries_id, with time,
        # latitude and longitude coordinates for every data variable along time.
        if g.get("featureType") == "timeSeries":
            ids = [v for v in names if ds[v].ncattrs() and "cf_role" in ds[v].ncattrs()]
            if [ds[v].cf_role for v in ids] != ["timeseries_id"]:
                broken.append("featureType timeSeries without one timeseries_id variable")
            by_std = {ds[v].standard_name: v for v in names if "standard_name" in ds[v].ncattrs()}
            for need in ("latitude", "longitude", "time"):
                if need not in by_std:
                    broken.append("timeSeries without a %s coordinate" % need)
            for name, var in ds.variables.items():
                if "time" in var.dimensions and name != "time" and "flag_values" not in var.ncattrs() \
                        and name != "deployment_index":
                    coords = set(var.getncattr("coordinates").split()) if "coordinates" in var.ncattrs() else set()
                    if not {by_std.get("latitude"), by_std.get("longitude")} <= coords:
                        broken.append("%s: no latitude and longitude in its coordinates" % name)
    return broken
