"""corvanel-data's data products on simulated seawater of known pH:
recalibration against reference samples, quality flags, CF NetCDF, and
deployments joined into one series."""
import datetime as dt
import os
import re
import sys

import netCDF4
import numpy as np
import pytest
import xarray
import yaml

import cf_rules
from conftest import ROOT, csv_comments, csv_rows, run_tool

START = dt.datetime(2026, 5, 1)


def floats(rows, name):
    return np.array([float(r[name]) for r in rows])


@pytest.fixture(scope="module")
def reference(ocean, tmp_path_factory):
    """Three bottle samples of the drift deployment, between its records, analysed at the world's pH;
    temperature and salinity given for some."""
    path = tmp_path_factory.mktemp("reference") / "bottles.csv"
    path.write_text("time,pH,temperature,salinity\n"
                    "2026-05-01T12:03:00Z,%.4f,15.0,35.0\n"
                    "2026-05-02T12:00:00+00:00,%.4f,,\n"
                    "2026-05-03T13:55:30+02:00,%.4f,15.0,\n" % ((ocean.ph,) * 3))
    return path


def test_recalibration_recovers_the_drift(ocean, reference, tmp_path):
    report = run_tool("corvanel-data", "recalibrate", ocean.drift, "--reference", reference, "--drift", "linear").stdout
    e0 = [float(x) for x in re.findall(r"(?m)^  2026-\S+ +[\d.]+ +[\d.]+ +[\d.]+ +\S+ +(-[\d.]+)", report)]
    assert len(e0) == 3, report
    days = np.array([12.05 / 24, 1.5, 2 + (11 * 3600 + 55 * 60 + 30) / 86400])
    # each sample's E0 is the factory -1.40 V plus the drift so far (to the noise of one record)
    assert np.all(np.abs(np.array(e0) - (-1.4 + ocean.e0_drift_per_day * days)) < 2e-4), report
    slope = float(re.search(r"E0int25 = \S+ V ([+-][\d.]+) V/day", report).group(1))
    assert abs(slope - ocean.e0_drift_per_day) < 0.05 * ocean.e0_drift_per_day, report
    residuals = [float(x) for x in re.findall(r"(?m)^  2026-.* ([+-]\d\.\d{5})$", report)]
    assert len(residuals) == 3 and max(map(abs, residuals)) < 0.002, report

    rows = csv_rows(run_tool("corvanel-data", "csv", ocean.drift, "--reference", reference,
                             "--drift", "linear").stdout)
    assert len(rows) == 3 * 24 * 6
    recorded, recomputed = floats(rows, "pH_total"), floats(rows, "pH_recalibrated")
    assert np.abs(recorded - ocean.ph).max() > 0.09      # the drift the recalibration removes
    assert np.abs(recomputed - ocean.ph).max() < 0.002
    assert np.abs(floats(rows, "pH_ext_recalibrated") - ocean.ph).max() < 0.002

    # one offset cannot follow the drift: three days' ends are off by a day's drift in pH
    offset = floats(csv_rows(run_tool("corvanel-data", "csv", ocean.drift, "--reference", reference).stdout),
                    "pH_recalibrated")
    assert np.abs(offset - ocean.ph).max() > 0.03


def test_recomputed_ph_in_every_output(ocean, reference, tmp_path):
    args = ["--reference", reference, "--drift", "linear"]
    rows = csv_rows(run_tool("corvanel-data", "csv", ocean.drift, *args).stdout)
    path = tmp_path / "drift.nc"
    run_tool("corvanel-data", "netcdf", ocean.drift, "-o", path, "--latitude", 36.8, "--longitude=-121.9", *args)
    with netCDF4.Dataset(path) as ds:
        assert np.allclose(ds["ph_recalibrated"][:], floats(rows, "pH_recalibrated"), atol=5e-7)
        assert "ph_recalibrated_qc" in ds["ph_recalibrated"].ancillary_variables
    summary = run_tool("corvanel-data", "summary", ocean.drift, *args).stdout
    assert "E0int25 = " in summary and "residuals (recomputed - reference pH)" in summary
    out = run_tool("corvanel-data", "plot", ocean.drift, "-o", tmp_path / "drift.png", *args)
    assert (tmp_path / "drift.png").read_bytes()[:4] == b"\x89PNG" and out.stdout.strip() == str(tmp_path / "drift.png")


@pytest.mark.parametrize("samples, message", [
    ("time,pH\n2026-06-01T00:00:00Z,8.0\n", "line 2: the sample's time lies outside the records"),
    ("when,pH\n2026-05-01T12:00:00Z,8.0\n", "the first line must name the columns"),
    ("time,pH\n01/05/2026 12:00,8.0\n", "line 2: not an ISO 8601 time"),
])
def test_reference_samples_refused_with_reasons(ocean, tmp_path, samples, message):
    path = tmp_path / "bottles.csv"
    path.write_text(samples)
    out = run_tool("corvanel-data", "recalibrate", ocean.drift, "--reference", path, check=False)
    assert out.returncode == 1 and message in out.stderr, out.stderr


def qc_flags(image, tmp_path, *extra):
    path = tmp_path / "qc.nc"
    run_tool("corvanel-data", "netcdf", image, "-o", path, "--latitude", 36.8, "--longitude=-121.9", *extra)
    with netCDF4.Dataset(path) as ds:
        return {name: np.asarray(var[:]) for name, var in ds.variables.items() if var.dimensions == ("time",)}


def runs(mask):
    """Start and end (exclusive) of each run of True in MASK."""
    edges = np.flatnonzero(np.diff(np.concatenate([[0], mask.astype(int), [0]])))
    return list(zip(edges[::2], edges[1::2]))


def test_qc_flags_injected_faults(ocean, tmp_path):
    v = qc_flags(ocean.qc, tmp_path)
    ph, temp, t = v["ph"], v["temperature"], v["time"]
    # the thermistor and the pressure beyond their converters' full scale
    cold = v["vtherm"] == 2.048
    deep = v["pressure"] == 29.8
    assert cold.sum() == 3 and deep.sum() == 3 and np.all(temp[cold] < -2.45) and np.all(temp[cold] > -2.5)
    spike = (ph > ocean.ph + 0.15) & ~cold
    hot = temp > 40
    assert spike.sum() == 1 and hot.sum() == 3
    # a reading at its converter's limits fails, and so does the pH computed with it
    assert np.array_equal(v["temperature_qc_converter_limit"] == 4, cold)
    assert np.array_equal(v["temperature_qc"] == 4, cold | hot)
    assert np.array_equal(v["ph_qc_input"] == 4, cold | hot)
    assert np.array_equal(v["pressure_qc_converter_limit"] == 4, deep)
    assert np.array_equal(v["pressure_qc"] == 4, deep)
    assert not (v["ph_qc_converter_limit"] == 4).any()
    stuck = np.zeros(len(ph), bool)
    same = np.concatenate([[False], np.diff(ph) == 0])
    (start, end), = [(a - 1, b) for a, b in runs(same) if b - a > 30]
    stuck[start:end] = True
    assert 90 <= end - start <= 101

    assert np.array_equal(v["ph_qc_spike"] == 4, spike) and not (v["ph_qc_spike"] == 3).any()
    assert np.array_equal(v["temperature_qc_gross_range"] == 4, hot)
    assert not (v["temperature_qc_gross_range"] == 3).any()
    flat = v["ph_qc_flat_line"]
    assert not ((flat >= 3) & ~stuck).any()
    assert np.array_equal(flat[stuck] >= 3, t[stuck] - t[start] >= 3600)
    # aggregate flags: only on injected records, or the record after one (its rate of change)
    injected = spike | hot | stuck | cold | deep
    for name in ("ph_qc", "temperature_qc"):
        raised = v[name] >= 3
        assert (raised & injected).any()
        assert not (raised & ~(injected | np.roll(injected, 1))).any(), name

    summary = run_tool("corvanel-data", "summary", ocean.qc).stdout
    assert re.search(r"pH_total spike +pass \d+, suspect 0, fail 1,", summary), summary
    assert re.search(r"temperature_C gross_range +pass \d+, suspect 0, fail 3,", summary), summary
    assert re.search(r"temperature_C converter_limit +pass \d+, suspect 0, fail 3,", summary), summary
    assert re.search(r"vtherm_V: 3 reading\(s\) at the converter's limits \(0 to 2.048 V\)", summary), summary
    assert re.search(r"pressure_dbar: 3 reading\(s\) at the converter's limits \(0 to 29.8001 dbar\)", summary)
    assert re.search(r"pH_total flat_line +pass \d+, suspect %d, fail 0," % (flat >= 3).sum(), summary), summary

    rows = csv_rows(run_tool("corvanel-data", "csv", ocean.qc).stdout)
    assert np.array_equal(np.array([int(r["pH_total_qc"]) for r in rows]), v["ph_qc"])
    k = int(np.flatnonzero(spike)[0])
    assert "pH_total:spike=4" in rows[k]["qc_tests"].split(";")


def test_qc_passes_clean_data(ocean, tmp_path):
    rows = csv_rows(run_tool("corvanel-data", "csv", ocean.drift).stdout)
    flags = {name for name in rows[0] if name.endswith("_qc")}
    assert {"pH_total_qc", "temperature_C_qc", "pressure_dbar_qc", "time_gap_qc", "battery_V_qc",
            "housing_humidity_percent_qc", "reference_divergence_qc"} <= flags
    # (the first record's time has none before it to be checked against)
    assert all(r[name] == "1" for k, r in enumerate(rows) for name in flags if k or name != "time_gap_qc")
    assert all(r["qc_tests"] == "" for r in rows)
    report = run_tool("corvanel-data", "qc", ocean.drift).stdout
    assert len(re.findall(r"suspect 0, fail 0", report)) == len(re.findall(r"suspect \d+, fail \d+", report))


def test_qc_configuration_file(ocean, tmp_path):
    path = tmp_path / "site.yaml"
    run_tool("corvanel-data", "qc", "--defaults", "-o", path)
    defaults = yaml.safe_load(path.read_text())
    assert defaults["ph"]["spike"] == {"suspect": 0.02, "fail": 0.1}
    path.write_text("ph:\n  spike: {fail: 0.5}   # a site with sharp fronts\n")
    v = qc_flags(ocean.qc, tmp_path, "--thresholds", path)
    assert (v["ph_qc_spike"] == 3).sum() == 1 and not (v["ph_qc_spike"] == 4).any()
    for text, message in (("ph:\n  spike: {fial: 0.5}\n", "ph.spike: unknown key 'fial'"),
                          ("[ph]\nspike_fail = 0.5\n", "an INI-form thresholds file"),
                          ("ph:\n  climatology: [{span: [9, 8]}]\n", "LO is above HI")):
        path.write_text(text)
        out = run_tool("corvanel-data", "qc", ocean.qc, "--thresholds", path, check=False)
        assert out.returncode == 1 and message in out.stderr, out.stderr


@pytest.mark.parametrize("entries, suspect", [
    ("[{span: [7.3, 8.7]}, {depths: [5, 15], span: [8.2, 8.3]}]", "all"),      # the sensor at 10 dbar
    ("[{span: [7.3, 8.7]}, {depths: [20, 50], span: [8.2, 8.3]}]", "none"),
    ("[{months: [5], depths: [0, 15], span: [8.2, 8.3]}]", "all"),             # May
    ("[{months: [6, 7], span: [8.2, 8.3]}]", "not evaluated"),
])
def test_climatology_by_month_and_depth(ocean, tmp_path, entries, suspect):
    path = tmp_path / "site.yaml"
    path.write_text("ph:\n  climatology: %s\n" % entries)
    rows = csv_rows(run_tool("corvanel-data", "csv", ocean.drift, "--thresholds", path).stdout)
    flags = {r["qc_tests"] for r in rows}
    report = run_tool("corvanel-data", "qc", ocean.drift, "--thresholds", path).stdout
    counts = re.search(r"pH_total climatology +pass (\d+), suspect (\d+), fail 0, not evaluated (\d+)", report)
    n = len(rows)
    assert counts.groups() == {"all": ("0", str(n), "0"), "none": (str(n), "0", "0"),
                               "not evaluated": ("0", "0", str(n))}[suspect], report
    assert (flags == {"pH_total:climatology=3"}) == (suspect == "all")


def test_provenance_reproduces_the_flags(ocean, tmp_path):
    """The NetCDF file's own attributes give the configuration, command and inputs that made its flags."""
    site = tmp_path / "site.yaml"
    site.write_text("ph:\n  spike: {suspect: 0.01, fail: 0.5}\n  climatology: [{depths: [0, 50], span: [8.0, "
                    "8.06]}]\ntemperature:\n  rate_of_change: {suspect: 1}\n")
    path = tmp_path / "qc.nc"
    run_tool("corvanel-data", "netcdf", ocean.qc, "-o", path, "--thresholds", site, "--latitude", 36.8,
             "--longitude=-121.9")
    with netCDF4.Dataset(path) as ds:
        attrs = {a: ds.getncattr(a) for a in ds.ncattrs()}
        made = {name: np.asarray(var[:]) for name, var in ds.variables.items() if name.endswith(("_qc", "_qc_spike",
                                                                                               "_qc_climatology"))}
    assert "netcdf %s -o %s --thresholds %s" % (ocean.qc, path, site) in attrs["history"]
    assert attrs["corvanel_data_version"] in attrs["history"]
    assert "firmware_version" in attrs and attrs["qc_configuration_source"].startswith("site.yaml (sha256 ")
    assert "ph.spike.suspect = 0.01" in attrs["qc_configuration_changes"]
    # the file's configuration, written out, makes the same flags and digest again
    again = tmp_path / "from-the-file.yaml"
    again.write_text(attrs["qc_configuration"])
    out = run_tool("corvanel-data", "csv", ocean.qc, "--thresholds", again).stdout
    rows = csv_rows(out)
    assert any(attrs["qc_configuration_sha256"] in c for c in csv_comments(out))
    for csv_name, nc_name in (("pH_total_qc", "ph_qc"), ("temperature_C_qc", "temperature_qc"),
                              ("reference_divergence_qc", "reference_divergence_qc")):
        assert np.array_equal([int(r[csv_name]) for r in rows], made[nc_name]), csv_name
    # (the spike is suspect only under this configuration)
    assert (made["ph_qc_climatology"] == 3).any() and (made["ph_qc_spike"] == 3).sum() == 1
    assert not (made["ph_qc_spike"] == 4).any()
    defaults = csv_rows(run_tool("corvanel-data", "csv", ocean.qc).stdout)
    assert [r["pH_total_qc"] for r in defaults] != [r["pH_total_qc"] for r in rows]


def test_netcdf_keeps_the_cf_rules_and_opens_in_xarray(ocean, deployments, tmp_path):
    meta = tmp_path / "station.txt"
    meta.write_text("# mooring M1\nlatitude = 36.75\nlongitude = -122.03\ndepth = 12\nstation = M1\n"
                    "institution = Test Institute\ncreator_name = A. Tester\nutc_offset = -08:00\n")
    for source, extra, name in ((ocean.qc, [], "qc.nc"), (deployments.image, [], "two.nc"),
                                (ocean.qc, ["--classic"], "classic.nc")):
        path = tmp_path / name
        run_tool("corvanel-data", "netcdf", source, "-o", path, "--metadata", meta, *extra)
        assert cf_rules.check(path) == [], name
        with netCDF4.Dataset(path) as ds:
            assert ds.featureType == "timeSeries" and ds.institution == "Test Institute"
            assert ds.file_format == ("NETCDF3_64BIT_OFFSET" if extra else "NETCDF4")
            assert ds.time_coverage_start.endswith("Z") and float(ds["depth"][...]) == 12
            assert ds["ph"].ancillary_variables.split()[0] == "ph_qc"
            assert ds["pressure"].standard_name == "sea_water_pressure"
            # the housing's humidity is no air humidity; measured values have their valid range; the
            # diagnostics are flags of what they test
            assert "standard_name" not in ds["housing_humidity"].ncattrs()
            assert (ds["ph"].valid_min, ds["ph"].valid_max) == (0, 14)
            assert "battery_voltage_qc" in ds["battery_voltage"].ancillary_variables.split()
            assert "housing_humidity_qc" in ds["housing_humidity"].ancillary_variables.split()
            if "time_qc_timing_gap" in ds.variables:
                assert ds["time_qc_timing_gap"].standard_name == "gap_test_quality_flag"
        with xarray.open_dataset(path) as x:
            assert x["time"].dtype == np.dtype("datetime64[ns]")
            assert str(x["station_name"].values) == "M1"
            expected = utc_times(source, deployments)
            assert [str(t)[:19] for t in x["time"].values] == expected


def utc_times(source, deployments):
    """The records' times in UTC, from the data file itself; the second deployment of the two
    ran in local time, eight hours behind."""
    image_text = run_tool("corvanel-data", "csv", source).stdout
    out = []
    for row in csv_rows(image_text):
        t = dt.datetime.fromisoformat(row["time"].rstrip("Z"))
        if row["time_zone"] == "local":
            t += dt.timedelta(hours=8)
        out.append(t.strftime("%Y-%m-%dT%H:%M:%S"))
    return out


def without_time_field(data):
    """A data file as if field B had been switched off."""
    lines = data.decode("latin-1").split("\n")
    out = []
    for line in lines:
        if line.startswith('"Sample #"'):
            line = line.replace('"Sample Time"\t', "")
        elif line.startswith("#"):
            tokens = line.split("\t")
            line = "\t".join(tokens[:1] + tokens[2:])
        out.append(line)
    return "\n".join(out).encode("latin-1")


def test_netcdf_without_times_is_no_time_series(deployments, tmp_path):
    data = tmp_path / "DATA.TXT"
    data.write_bytes(without_time_field(deployments.data.read_bytes()))
    path = tmp_path / "untimed.nc"
    run_tool("corvanel-data", "netcdf", data, "-o", path, "--latitude", 1, "--longitude", 2)
    assert cf_rules.check(path) == []
    with netCDF4.Dataset(path) as ds:
        assert "featureType" not in ds.ncattrs() and "time" not in ds.variables
        assert len(ds.dimensions["obs"]) == 39


def split_deployments(data):
    at = data.index(b'"Current time"', 1)
    return data[:at], data[at:]


def test_files_joined_into_one_series_with_breaks_and_causes(deployments, tmp_path):
    first, second = split_deployments(deployments.data.read_bytes())
    (tmp_path / "A.TXT").write_bytes(second)
    (tmp_path / "B.TXT").write_bytes(first)
    whole = csv_rows(run_tool("corvanel-data", "csv", deployments.data).stdout)
    # given in any order, the files make the same series as the one file
    assert csv_rows(run_tool("corvanel-data", "csv", tmp_path / "A.TXT", tmp_path / "B.TXT").stdout) == whole
    # an entry in the error log within the second deployment's gap (the card out) is its cause
    gap_line = [l for l in second.decode().split("\n") if l.startswith("#0000014")][0]
    when = dt.datetime.strptime(gap_line.split("\t")[1], "%m/%d/%Y %H:%M:%S") - dt.timedelta(minutes=2)
    log = tmp_path / "ERROR.TXT"
    log.write_text("%s f_open error\n" % when.strftime("%Y/%m/%d %H:%M:%S"))
    summary = run_tool("corvanel-data", "summary", tmp_path / "A.TXT", tmp_path / "B.TXT", "--errors", log).stdout
    assert "Series: 2 deployment(s), 39 records" in summary
    assert re.search(r"breaks +1\n +deployment 1 to 2: 00h00m42s, from #21, 2026-03-15T12:20:00Z to #0, "
                     r"2026-03-15T12:20:42; new header block at line 1 of A.TXT", summary), summary
    assert re.search(r"3 sample\(s\) missing before line \d+ \(#14, [^)]*\); error log: 'f_open error' at ", summary)
    plot = run_tool("corvanel-data", "plot", tmp_path / "A.TXT", tmp_path / "B.TXT", "-o", tmp_path / "s.png")
    assert plot.stdout.split() == [str(tmp_path / "s.png")]


def test_error_log_absent_from_the_card(ocean):
    out = run_tool("corvanel-data", "errors", ocean.drift)
    assert "no error log (ERROR.TXT) on the card image: the unit has logged no errors" in out.stdout


def test_ph_axis_keeps_a_sensible_span(ocean, tmp_path, monkeypatch):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    sys.path.insert(0, os.path.join(ROOT, "tools"))
    from corvanel_data.cli import main
    captured = []
    real = plt.subplots

    def subplots(*a, **k):
        fig, axes = real(*a, **k)
        captured.append(axes)
        return fig, axes
    monkeypatch.setattr(plt, "subplots", subplots)
    for source, panels in ((ocean.qc, "pressure,battery,flags"), (ocean.drift, "battery")):
        assert main(["plot", str(source), "-o", str(tmp_path / "qc.png"), "--panels", panels]) == 0
    qc_axes, drift_axes = captured
    ph_axis = qc_axes[0, 0]
    lo, hi = ph_axis.get_ylim()
    # the bulk of the pH sets the axis, not the spike of +0.2, the cold records' +0.16 above it nor the
    # hot ones below: they are drawn at its edges
    assert 0.05 - 1e-9 <= hi - lo < 0.1 and lo < 8.05 < hi
    edge = [l for l in ph_axis.get_lines() if l.get_label().startswith("beyond the axis")]
    assert [(l.get_label(), set(l.get_ydata())) for l in edge] == [("beyond the axis (4)", {hi}),
                                                                  ("beyond the axis (3)", {lo})]
    assert all(re.fullmatch(r"[\d.]+", t.get_text().replace("\u2212", "-")) and len(t.get_text()) <= 5
               for t in ph_axis.get_yticklabels() if t.get_text())
    assert qc_axes.shape == (5, 1) and qc_axes[2, 0].get_ylabel() == "pressure (dbar)"
    assert "UTC" in qc_axes[-1, 0].get_xlabel()
    # a drift of 0.09 over three days is the bulk itself: all of it shown
    lo, hi = drift_axes[0, 0].get_ylim()
    assert hi - lo > 0.09
