"""The record's fields as this tool knows them, and the header block's labels.

The fields themselves, their order, letters and column names come from the
firmware's table (base/record_fields.cpp) through the layout program
(host_helper.layout()); this module describes each by its data file column
name: CSV and NetCDF names, units, ranges and the converter behind it.
"""
import functools

import host_helper

from . import PROG
from .common import UserError

# The isolated ADS1248's full scale at gain 1 (its internal 2.048 V reference),
# and the on-chip ADC's pressure at its full count (4095 counts of 0.0072772
# dbar, as sampling/sample.cpp converts them).
ADS1248_FULL_SCALE = 2.048
ONCHIP_PRESSURE_FULL_COUNT = 4095 * 0.0072772


class Description:
    """What this tool knows of a field: value kind, CSV name, NetCDF name (also the tool's own name for
    the field), units, long name, CF standard name, physical range (lo, hi; also valid_min and
    valid_max), how the value comes about over the sample's short reading time (a CF cell method),
    the converter reading it (converter_span) and half the last digit the record prints."""

    def __init__(self, kind, csv_name, nc_name, units, long_name, standard_name=None, lo=None, hi=None,
                 cell=None, converter=None, digit=None):
        self.kind, self.csv_name, self.nc_name, self.units = kind, csv_name, nc_name, units
        self.long_name, self.standard_name, self.lo, self.hi, self.cell = long_name, standard_name, lo, hi, cell
        self.converter, self.digit = converter, digit


def _volt(nc_name, long_name, std=False, converter="ads1248"):
    return Description("float", nc_name + "_V", nc_name, "V", long_name, lo=0.0 if std else -5.0, hi=5.0,
                       cell="standard_deviation" if std else "mean", converter=None if std else converter,
                       digit=5e-7)


DESCRIPTIONS = {
    "Sample #": Description("number", "sample_number", "sample_number", None, "sample number within the deployment"),
    "Sample Time": Description("time", "time", "time", None, "time of the sample", "time"),
    "Main Batt": Description("float", "battery_V", "battery_voltage", "V", "main battery voltage", lo=0.0, hi=30.0,
                             cell="point"),
    "Env Temp": Description("float", "board_temperature_C", "board_temperature", "degree_C",
                            "temperature inside the housing (board sensor)", lo=-10.0, hi=60.0, cell="point"),
    # Not the air's relative_humidity of CF: the housing's, a leak detector.
    "Env Humidity": Description("unsigned", "housing_humidity_percent", "housing_humidity", "percent",
                                "relative humidity inside the housing (leak detection)", lo=0, hi=100,
                                cell="point"),
    "Env Pressure": Description("float", "pressure_dbar", "pressure", "dbar",
                                "sea water pressure (pressure sensor on the on-chip converter)", "sea_water_pressure",
                                lo=-5.0, hi=11000.0, cell="point", converter="onchip", digit=0.005),
    "Vtherm": _volt("vtherm", "DuraFET thermistor voltage", converter="thermistor"),
    "Vtherm std": _volt("vtherm_std", "standard deviation of the thermistor voltage", True),
    "Vint Offset": _volt("vint_offset", "internal reference voltage with offset", converter="ads1248_gain"),
    "Vint Offset Std": _volt("vint_offset_std", "standard deviation of the internal reference voltage with offset",
                             True),
    "Vext Offset": _volt("vext_offset", "external reference voltage with offset", converter="ads1248_gain"),
    "Vext Offset Std": _volt("vext_offset_std", "standard deviation of the external reference voltage with offset",
                             True),
    "Vint": _volt("vint", "internal reference voltage"),
    "Vint Std": _volt("vint_std", "standard deviation of the internal reference voltage", True),
    "Vext": _volt("vext", "external reference voltage"),
    "Vext Std": _volt("vext_std", "standard deviation of the external reference voltage", True),
    "Vcntr E": _volt("vcounter", "counter electrode voltage"),
    "Vcntr E Std": _volt("vcounter_std", "standard deviation of the counter electrode voltage", True),
    "Icntr Elec": _volt("icounter", "counter electrode current sense voltage (as measured, not scaled to a current)"),
    "Substrate Leak": _volt("substrate_leak",
                            "substrate leakage sense voltage (as measured, not scaled to a current)"),
    # The unit records the thermistor's temperature without the header's
    # TCOffset, and the pH computed with it: the raw values. The corrected
    # ones (series.CORRECTED) are the products' temperature and pH.
    "pH Temp": Description("float", "temperature_raw_C", "temperature_raw", "degree_C",
                           "thermistor temperature as recorded, without the header's TCOffset", None, -2.5, 40.0,
                           cell="mean"),
    "pH Int": Description("float", "pH_total_raw", "ph_raw", "1",
                          "pH on the total scale from the internal reference as recorded, computed with the "
                          "thermistor temperature without the header's TCOffset", None, 0.0, 14.0, cell="mean"),
}


class Field(Description):
    """A record field: the firmware's letter and column names with this tool's description."""

    def __init__(self, entry):
        self.letter, self.file_col, self.console_col = entry["letter"], entry["file"], entry["console"]
        if self.file_col not in DESCRIPTIONS:
            raise UserError("the firmware's record field %s (data file column \"%s\") is not described in %s" %
                            (self.letter, self.file_col, PROG))
        super().__init__(**vars(DESCRIPTIONS[self.file_col]))


class RecordFields:
    """The record's fields in record order, as the firmware's table gives them, and looked up by data file
    column, console column and the tool's name (nc_name)."""

    def __init__(self, table):
        self.all = [Field(entry) for entry in table]
        self.by_file_col = {f.file_col: f for f in self.all}
        self.by_console_col = {f.console_col: f for f in self.all}
        self.by_name = {f.nc_name: f for f in self.all}

    def ends_line(self, field):
        """Whether FIELD is the record's last, which ends a record line instead of being followed by a tab."""
        return field is self.all[-1]


@functools.lru_cache(maxsize=None)
def record_fields():
    """The record's fields from the firmware's table (host_helper.layout())."""
    try:
        return RecordFields(host_helper.layout()["record_fields"])
    except host_helper.HelperError as e:
        raise UserError(str(e))


def field_text(name):
    """The field of this tool's NAME as the unit's menu and data file name it: "field B (Sample Time)"."""
    f = record_fields().by_name[name]
    return "field %s (%s)" % (f.letter, f.file_col)


def converter_span(field, settings):
    """The values FIELD can take within its converter's range under a deployment's SETTINGS: (lo, hi), or
    None for a field without one. A reading at or beyond either end was clipped by the converter (a
    thermistor voltage at 0 is a short, at full scale an open thermistor or water colder than the
    divider can show)."""
    if field.converter == "thermistor":
        return 0.0, ADS1248_FULL_SCALE
    if field.converter == "ads1248":
        return -ADS1248_FULL_SCALE, ADS1248_FULL_SCALE
    if field.converter == "ads1248_gain":
        gain = settings.get("Vint_gain")
        gain = gain if isinstance(gain, int) and gain > 0 else 1
        return -ADS1248_FULL_SCALE / gain, ADS1248_FULL_SCALE / gain
    if field.converter == "onchip":
        return 0.0, ONCHIP_PRESSURE_FULL_COUNT
    return None


# Oxygen optode and CTD columns that close every column line; records never
# carry values under them.
INSTRUMENT_COLUMNS = ["P/N", "S/N", "Oxygen uM", "O2 Sat", "Temp", "Dphase", "Bphase", "Rphase", "Bamp",
                      "Bpot", "Ramp", "Raw Temp", "Temp (C)", "Conductivity", "Salinity", "Date", "Time"]

# Header labels: setting key, value kind, NetCDF units. "Firmware version" is
# read where a header carries one.
HEADER_LABELS = {
    "Current time": ("start_time", "htime", None),
    "First sample": ("first_sample_time", "htime", None),
    "Time zone": ("time_zone", "text", None),
    "File name": ("file_name", "text", None),
    "User initials": ("user", "text", None),
    "Sampling period (s)": ("sampling_period", "int", "s"),
    "pH Sample average": ("sample_average", "int", "1"),
    "Pump on time (s)": ("pump_on_time", "int", "s"),
    "Low battery voltage (V)": ("low_battery_voltage", "float", "V"),
    "TCOffset": ("TCOffset", "float", "degree_C"),
    "Eo_int_25C": ("Eo_int_25C", "float", "V"),
    "Eo_ext_25C": ("Eo_ext_25C", "float", "V"),
    "Default salinity (ppt)": ("default_salinity", "float", "1e-3"),
    "Sensor name": ("sensor_name", "text", None),
    "DuraFET SN": ("durafet_SN", "text", None),
    "CAP adapter SN": ("capadap_SN", "text", None),
    "ISE SN": ("ISE_SN", "text", None),
    "Pelorin SN": ("pelorin_SN", "text", None),
    "Pump SN": ("pump_SN", "text", None),
    "Pressure sensor full-scale (psi)": ("press_full_scale", "int", "psi"),
    "Vint gain": ("Vint_gain", "int", "1"),
    "Vint sample rate (sps)": ("Vint_sps", "int", "s-1"),
    "Firmware version": ("firmware_version", "text", None),
}
MODE_LINES = {"Deploy mode (pump on)": "deploy (pump on)", "Test mode (pump off)": "test (pump off)"}

# The header's calibration constants and serial numbers, by the variables they
# produced: the corrected temperature and pH, the references' voltages.
CONSTANTS = {
    "temperature": ["TCOffset", "durafet_SN"],
    "ph": ["Eo_int_25C", "TCOffset", "durafet_SN", "capadap_SN"],
    "ph_raw": ["Eo_int_25C", "durafet_SN", "capadap_SN"],
    "temperature_raw": ["durafet_SN"],
    "vint_offset": ["durafet_SN", "capadap_SN"],
    "vint": ["durafet_SN", "capadap_SN"],
    "vext_offset": ["Eo_ext_25C", "ISE_SN", "capadap_SN"],
    "vext": ["Eo_ext_25C", "ISE_SN", "capadap_SN"],
    "pressure": ["press_full_scale"],
}
