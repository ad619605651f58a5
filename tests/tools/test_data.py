"""corvanel-data on the files of real simulated deployments."""
import datetime as dt
import json
import os
import re
import subprocess
import sys

import netCDF4
import numpy as np
import pytest

from conftest import ROOT, csv_comments, csv_rows, run_tool

sys.path.insert(0, os.path.join(ROOT, "tools"))
import corvanel_data.fields  # noqa: E402
import host_helper  # noqa: E402

LETTERS = "ABCDEFGHIJKLMNOPQRSTUV"
# The CSV column of each field letter, as the README documents them.
CSV_NAMES = dict(zip(LETTERS, [
    "sample_number", "time", "battery_V", "board_temperature_C", "housing_humidity_percent", "pressure_dbar",
    "vtherm_V", "vtherm_std_V", "vint_offset_V", "vint_offset_std_V", "vext_offset_V", "vext_offset_std_V",
    "vint_V", "vint_std_V", "vext_V", "vext_std_V", "vcounter_V", "vcounter_std_V", "icounter_V",
    "substrate_leak_V", "temperature_raw_C", "pH_total_raw"]))


def record_lines(data):
    """The record lines of each deployment in a data file: [(line number, text)]."""
    deployments = []
    for n, line in enumerate(data.decode("latin-1").split("\n"), 1):
        if line.startswith('"Current time"'):
            deployments.append([])
        elif line.startswith("#"):
            deployments[-1].append((n, line))
    return deployments


def iso(record_time, gmt):
    t = dt.datetime.strptime(record_time, "%m/%d/%Y %H:%M:%S").strftime("%Y-%m-%dT%H:%M:%S")
    return t + "Z" if gmt else t


def check_rows(rows, deployment, fields, records, gmt):
    """Rows of one deployment carry the record texts, nothing of the fields not recorded."""
    assert [r["deployment"] for r in rows] == [str(deployment)] * len(records)
    for row, (_, line) in zip(rows, records):
        tokens = line.split("\t")
        if fields[-1] != "V":
            assert tokens.pop() == ""
        values = dict(zip(fields, tokens))
        for letter in LETTERS:
            cell = row[CSV_NAMES[letter]]
            if letter not in values:
                assert cell == "", (letter, row)
            elif letter == "A":
                assert cell == str(int(values["A"][1:]))
            elif letter == "B":
                assert cell == iso(values["B"], gmt)
                assert row["time_zone"] == ("UTC" if gmt else "local")
            else:
                assert cell == values[letter].strip()


@pytest.mark.parametrize("source", ["data", "image"])
def test_csv_carries_every_record_as_recorded(deployments, source):
    out = run_tool("corvanel-data", "csv", getattr(deployments, source))
    rows = csv_rows(out.stdout)
    dep1, dep2 = record_lines(deployments.data.read_bytes())
    # 21 samples on the schedule and one taken on request; 20 samples of which 3 went missing
    assert (len(dep1), len(dep2)) == (22, 17)
    check_rows(rows[:22], 1, deployments.fields[0], dep1, gmt=True)
    check_rows(rows[22:], 2, deployments.fields[1], dep2, gmt=False)
    assert len(rows) == 22 + 17


def test_console_capture_gives_the_records_once(deployments):
    capture = deployments.capture.read_bytes()
    assert b"\r\n" in capture
    out = run_tool("corvanel-data", "csv", deployments.capture)
    # each record was echoed when taken and sent again by "gdata"
    assert "appeared twice in the capture" in out.stderr
    rows = csv_rows(out.stdout)
    from_file = csv_rows(run_tool("corvanel-data", "csv", deployments.data, "--deployment", "1").stdout)
    # a capture carries no time zone: the times are the clock's, unmarked
    for row in from_file:
        row["time"] = row["time"].rstrip("Z")
        row["time_zone"] = ""
    # nor the header's low battery voltage, which the battery diagnostic needs
    records = lambda rows: [{k: v for k, v in r.items() if not k.endswith("_qc") and k != "qc_tests"} for r in rows]
    assert records(rows) == records(from_file)
    # nor TCOffset: the temperature and pH are as recorded, and the capture says so
    assert "no header block, so no TCOffset" in out.stderr
    # the firmware's version from the menu's title
    assert any(re.fullmatch(r"firmware: v\d+(\.\d+)+ \w+ \(console capture capture.txt\)", c)
               for c in csv_comments(out.stdout)), out.stdout[:2000]


def truncate_in_value(data):
    return data[:-4]


def truncate_after_tab(data):
    return data[:data.rstrip(b"\n").rindex(b"\t") + 1]


def cut_before_next_header(data):
    # the first deployment's last record loses its second half and line end
    at = data.index(b'"Current time"', 1)
    line_start = data.rindex(b"\n", 0, at - 1) + 1
    return data[:(line_start + at) // 2] + data[at:]


def cut_in_header(data):
    # the second deployment's header block, cut before its column line
    return data[:data.index(b'"Sampling period (s)"', data.index(b'"Current time"', 1))]


@pytest.mark.parametrize("cut, where", [
    (truncate_in_value, "last record"),
    (truncate_after_tab, "last record"),
    (cut_before_next_header, "first deployment's last record"),
    (cut_in_header, "second deployment"),
])
def test_half_line_is_reported_and_the_rest_kept(deployments, tmp_path, cut, where):
    data = deployments.data.read_bytes()
    damaged = tmp_path / "DATA.TXT"
    damaged.write_bytes(cut(data))
    out = run_tool("corvanel-data", "csv", damaged)
    records = record_lines(data)
    if where == "second deployment":
        lineno = data[:data.index(b'"Current time"', 1)].count(b"\n") + 1
        records.pop()
    else:
        lineno, _ = records[0 if where.startswith("first") else 1].pop()
    assert re.search(r"line %d: .*; skipped" % lineno, out.stderr), out.stderr
    rows = csv_rows(out.stdout)
    got = [(r["deployment"], r["sample_number"]) for r in rows]
    assert got == [(str(k), str(int(line[1:8]))) for k, recs in enumerate(records, 1) for _, line in recs]


def without_headers(data):
    return b"\n".join(l for l in data.split(b"\n") if l.startswith(b"#")) + b"\n"


def unknown_column(data):
    return data.replace(b'"Vtherm"\t', b'"Vfoo"\t', 1)


@pytest.mark.parametrize("command, make, extra, message", [
    ("csv", without_headers, [], "no header block"),
    ("summary", unknown_column, [], "line 25: unknown column 'Vfoo'"),
    ("plot", lambda d: b"", [], "no header block"),
    ("netcdf", None, ["--file", "NOPE.TXT"], "no file NOPE.TXT on the card image"),
    ("csv", None, ["--deployment", "3"], "there is no deployment 3 (the input has 2)"),
    ("errors", "missing", [], "no such file"),
    ("netcdf", None, [], "deployment 2 recorded local time: give its offset from UTC with --utc-offset"),
    ("netcdf", None, ["--utc-offset", "+25:00"], "not a UTC offset"),
    ("errors", "data", [], "DATA.TXT is a data file, not an error log"),
    # inputs that are none of the three, each named
    ("csv", "directory", [], "{source}: a directory, not a data file, console capture or card image"),
    ("plot", lambda d: b"\x89PNG\r\n\x1a\n" + bytes(range(256)), [], "{source}: a PNG image, not a data file"),
    ("summary", "eeprom", [], "{source}: an EEPROM image (2048 bytes; corvanel-settings reads it), not a data file"),
    ("netcdf", lambda d: bytes(512 * 2048), [], "{source}: a disk image without a FAT volume, not a data file"),
])
def test_clear_errors(deployments, tmp_path, command, make, extra, message):
    if make is None:
        source = deployments.image
    elif make == "missing":
        source = tmp_path / "absent.txt"
    elif make == "data":
        source = deployments.data
    elif make == "directory":
        source = tmp_path
    elif make == "eeprom":
        source = deployments.board / "eeprom.bin"
    else:
        source = tmp_path / "DATA.TXT"
        source.write_bytes(make(deployments.data.read_bytes()))
    out = run_tool("corvanel-data", command, source, "-o", tmp_path / "out.png", *extra, check=False)
    assert out.returncode == 1
    assert "Traceback" not in out.stderr
    assert out.stderr.startswith("corvanel-data: error: ") and message.format(source=source) in out.stderr, out.stderr


def test_netcdf_follows_cf_and_holds_the_records(deployments, tmp_path):
    path = tmp_path / "data.nc"
    # the second deployment's clock ran in local time, eight hours behind UTC
    out = run_tool("corvanel-data", "netcdf", deployments.image, "-o", path, "--utc-offset=-08:00")
    assert out.stdout == "%s\n" % path
    dump = subprocess.run(["ncdump", "-h", str(path)], capture_output=True, text=True, check=True).stdout
    assert 'ph:standard_name = "sea_water_ph_reported_on_total_scale"' in dump
    assert 'temperature:standard_name = "sea_water_temperature"' in dump
    records = record_lines(deployments.data.read_bytes())
    with netCDF4.Dataset(path) as ds:
        # the values as stored, a humidity beyond its valid_max too
        ds.set_auto_mask(False)
        assert ds.Conventions.startswith("CF-")
        # settings shared by both deployments are global attributes; the others per deployment
        assert ds.sampling_period == 60 and ds.sensor_name == "CORVANEL"
        assert list(ds["time_zone"][:]) == ["GMT", "Local"]
        assert list(ds["recorded_fields"][:]) == deployments.fields
        assert ds["time"].units == "seconds since 1970-01-01 00:00:00"
        index = ds["deployment_index"][:]
        obs = 0
        for k, recs in enumerate(records):
            for _, line in recs:
                tokens = dict(zip(deployments.fields[k], line.split("\t")))
                assert index[obs] == k
                assert ds["sample_number"][obs] == int(tokens["A"][1:])
                when = dt.datetime.strptime(tokens["B"], "%m/%d/%Y %H:%M:%S") + dt.timedelta(hours=8 * k)
                assert ds["time"][obs] == (when - dt.datetime(1970, 1, 1)).total_seconds()
                for letter, name in (("C", "battery_voltage"), ("U", "temperature"), ("V", "ph"),
                                     ("U", "temperature_raw"), ("V", "ph_raw"), ("G", "vtherm"),
                                     ("E", "housing_humidity")):
                    value = ds[name][obs]
                    if letter in tokens:
                        assert value == float(tokens[letter])
                    else:
                        assert value == -1 if name == "housing_humidity" else np.isnan(value)
                obs += 1
        assert obs == len(ds.dimensions["time"])


def test_plot_of_the_series_and_per_deployment(deployments, tmp_path):
    out = run_tool("corvanel-data", "plot", deployments.image, "-o", tmp_path / "all.png", "--panels", "all",
                   "--utc-offset=-08:00")
    assert out.stdout.split() == [str(tmp_path / "all.png")]
    out = run_tool("corvanel-data", "plot", deployments.image, "-o", tmp_path / "ph.png", "--per-deployment")
    assert out.stdout.split() == [str(tmp_path / "ph-1.png"), str(tmp_path / "ph-2.png")]
    for name in out.stdout.split() + [str(tmp_path / "all.png")]:
        assert open(name, "rb").read(8) == b"\x89PNG\r\n\x1a\n"
    run_tool("corvanel-data", "plot", deployments.data, "-o", tmp_path / "ph.pdf", "--per-deployment")
    pdf = (tmp_path / "ph.pdf").read_bytes()
    assert pdf.startswith(b"%PDF") and len(re.findall(rb"/Type /Page\b", pdf)) == 2


def test_summary_finds_gaps_repeats_and_values_out_of_range(deployments):
    text = run_tool("corvanel-data", "summary", deployments.data).stdout
    dep1, dep2 = [dict((line[:8], n) for n, line in recs) for recs in record_lines(deployments.data.read_bytes())]
    first, second = text.split("\nDeployment 2 ")
    humid = [n for n, line in record_lines(deployments.data.read_bytes())[0] if int(line.split("\t")[4]) > 100]
    assert "records       22" in first and "records       17" in second
    assert re.search(r"repeats       1\n +line %d \(#11, 2026-03-15T12:10:\d\dZ\) is off the schedule"
                     % dep1["#0000011"], first), first
    assert "gaps          none" in first
    assert "housing_humidity_percent: %d value(s) outside 0 to 100 percent, first 124 on line %d" % (
        len(humid), humid[0]) in first
    assert re.search(r"gaps          1\n +3 sample\(s\) missing before line %d \(#14, " % dep2["#0000014"], second)
    assert "repeats       none" in second and "out of range  none" in second
    assert "time zone Local" in second


@pytest.mark.parametrize("source", ["image", "errors"])
def test_error_log_with_times(deployments, source):
    out = run_tool("corvanel-data", "errors", getattr(deployments, source)).stdout
    last = record_lines(deployments.data.read_bytes())[1][-1][1].split("\t")[1]
    last = dt.datetime.strptime(last, "%m/%d/%Y %H:%M:%S")
    lines = out.splitlines()
    assert [l.split("  ", 1)[1] for l in lines] == ["Low battery! Exited deploy mode", "Hybernation error."]
    for line in lines:
        when = dt.datetime.strptime(line.split("  ")[0], "%Y-%m-%dT%H:%M:%S")
        assert dt.timedelta(0) <= when - last <= dt.timedelta(minutes=1)


def test_error_log_malformed_line(deployments, tmp_path):
    log = tmp_path / "ERROR.TXT"
    log.write_bytes(deployments.errors.read_bytes() + b"\ngarbled")
    out = run_tool("corvanel-data", "errors", log)
    assert len(out.stdout.splitlines()) == 2
    assert "line 4: not an error log entry: 'garbled'; skipped" in out.stderr


def firmware_with(tmp_path, letter, **names):
    """A stand-in for the firmware's layout program whose record field LETTER has other NAMES
    ("file", "console"); the rest of its table is the firmware's."""
    table = host_helper.layout()
    for field in table["record_fields"]:
        if field["letter"] == letter:
            field.update(names)
    (tmp_path / "layout.json").write_text(json.dumps(table))
    program = tmp_path / "layout"
    program.write_text("#!/bin/sh\nexec cat '%s'\n" % (tmp_path / "layout.json"))
    program.chmod(0o755)
    return str(program)


def test_columns_are_the_firmware_record_fields(deployments, tmp_path, monkeypatch):
    """The console and data file column names the data tool reads are those of the firmware's table."""
    capture = deployments.capture.read_bytes()
    renamed = tmp_path / "renamed.txt"
    renamed.write_bytes(capture.replace(b"\tEstimated pH\r", b"\tpH Estimate\r"))
    assert renamed.read_bytes() != capture
    expected = csv_rows(run_tool("corvanel-data", "csv", deployments.capture).stdout)
    monkeypatch.setenv("CORVANEL_SETTINGS_LAYOUT", firmware_with(tmp_path, "V", console="pH Estimate"))
    assert csv_rows(run_tool("corvanel-data", "csv", renamed).stdout) == expected
    out = run_tool("corvanel-data", "csv", deployments.capture, check=False)
    assert out.returncode == 1 and "no header block found" in out.stderr, out.stderr

    # a field the data tool has no description of is named, not guessed at
    monkeypatch.setenv("CORVANEL_SETTINGS_LAYOUT", firmware_with(tmp_path, "V", file="pH Internal"))
    out = run_tool("corvanel-data", "csv", deployments.data, check=False)
    assert out.returncode == 1 and "Traceback" not in out.stderr
    assert 'the firmware\'s record field V (data file column "pH Internal") is not described in corvanel-data' \
        in out.stderr, out.stderr


def test_every_description_is_of_a_firmware_record_field():
    """The data tool describes the firmware's fields and no others (a field the firmware drops leaves
    no stale description)."""
    tool = corvanel_data.fields
    fields = tool.record_fields().all
    assert [f.file_col for f in fields] == [f["file"] for f in host_helper.layout()["record_fields"]]
    assert sorted(tool.DESCRIPTIONS) == sorted(f.file_col for f in fields)
    assert len({f.nc_name for f in fields}) == len({f.csv_name for f in fields}) == len(fields)


# ---------------------------------------------------------------- overlapping inputs

def record_line(data, number):
    """Index and fields of record NUMBER's line (of the first deployment) in DATA's lines."""
    lines = data.decode("latin-1").split("\n")
    k = next(k for k, l in enumerate(lines) if l.startswith("#%07d\t" % number))
    return lines, k, lines[k].split("\t")


def with_time_of(data, number, other):
    """DATA with record NUMBER's time replaced by that of record OTHER."""
    lines, k, fields = record_line(data, number)
    fields[1] = record_line(data, other)[2][1]
    lines[k] = "\t".join(fields)
    return "\n".join(lines).encode("latin-1")


def with_line_twice(data, number):
    lines, k, _ = record_line(data, number)
    lines.insert(k, lines[k])
    return "\n".join(lines).encode("latin-1")


@pytest.fixture(scope="module")
def card_alone(deployments):
    """The CSV rows of the card's data file alone."""
    return csv_rows(run_tool("corvanel-data", "csv", deployments.data).stdout)


@pytest.mark.parametrize("inputs", [
    ["data", "data"],          # two copies of one file
    ["image", "capture"],      # the card and a "gdata" capture of its first deployment
    ["capture", "data"],
    ["twice"],                 # a record line written twice
])
def test_a_record_seen_twice_is_one_record(deployments, card_alone, tmp_path, inputs):
    twice = tmp_path / "twice.txt"
    twice.write_bytes(with_line_twice(deployments.data.read_bytes(), 12))
    paths = [twice if name == "twice" else getattr(deployments, name) for name in inputs]
    assert csv_rows(run_tool("corvanel-data", "csv", *paths).stdout) == card_alone
    if inputs == ["data", "data"]:
        path = tmp_path / "both.nc"
        run_tool("corvanel-data", "netcdf", *paths, "-o", path, "--utc-offset=-08:00")
        with netCDF4.Dataset(path) as ds:
            assert ds["time"].dimensions == ("time",) and len(ds["time"]) == len(card_alone)
            assert np.all(np.diff(ds["time"][:]) > 0)
        summary = run_tool("corvanel-data", "summary", *paths).stdout
        assert "Series: 2 deployment(s), 39 records" in summary
        assert "also in       DATA.TXT: 22 records, 0 of them not in DATA.TXT" in summary


def test_times_going_backwards_are_refused_with_their_line(deployments, tmp_path):
    data = deployments.data.read_bytes()
    # record 14 takes the time of 15, and 15 that of 13
    swapped = with_time_of(with_time_of(data, 14, 15), 15, 13)
    path = tmp_path / "DATA.TXT"
    path.write_bytes(swapped)
    out = run_tool("corvanel-data", "csv", path, check=False)
    lineno = record_line(data, 15)[1] + 1
    assert out.returncode == 1 and out.stdout == ""
    assert re.search(r"DATA.TXT line %d \(#15, [^)]*\): time before that of DATA.TXT line %d \(#14, [^)]*\): "
                     r"the records' times go backwards" % (lineno, lineno - 1), out.stderr), out.stderr


def test_a_repeated_time_is_a_repeat_not_a_gap(deployments, tmp_path):
    path = tmp_path / "DATA.TXT"
    path.write_bytes(with_time_of(deployments.data.read_bytes(), 13, 12))
    first = run_tool("corvanel-data", "summary", path).stdout.split("\nDeployment 2 ")[0]
    assert "gaps          none" in first, first
    assert re.search(r"line \d+ \(#13, [^)]*\) repeats the slot of line \d+", first), first
    rows = csv_rows(run_tool("corvanel-data", "csv", path).stdout)
    assert [r["time_gap_qc"] for r in rows if r["sample_number"] == "13"] == ["3"]


def test_timing_gap_flag(deployments):
    """The three samples lost while the card was out: the record after them fails the timing/gap test."""
    rows = csv_rows(run_tool("corvanel-data", "csv", deployments.data).stdout)
    flags = {(r["deployment"], r["sample_number"]): r["time_gap_qc"] for r in rows}
    assert flags[("2", "14")] == "4" and flags[("1", "0")] == flags[("2", "0")] == "2"
    assert sorted(k for k, f in flags.items() if f not in "12") == [("2", "14")]


# ---------------------------------------------------------------- the temperature offset

def test_temperature_offset_in_every_product(deployments, tmp_path):
    """A header's TCOffset of -0.35 C: the products' temperature and pH are corrected, the raw kept; and
    a header that names the firmware's version."""
    sys.path.insert(0, os.path.join(ROOT, "tools"))
    import data_chemistry
    data = tmp_path / "DATA.TXT"
    data.write_bytes(deployments.data.read_bytes().replace(
        b'"TCOffset"\t0.000000', b'"TCOffset"\t-0.350000\n"Firmware version"\tv9.8.7 TEST'))
    out = run_tool("corvanel-data", "csv", data)
    rows = csv_rows(out.stdout)
    f = lambda name, rs=rows: np.array([float(r[name]) for r in rs])
    one = [r for r in rows if r["deployment"] == "1"]
    t = data_chemistry.temperatures(f("vtherm_V", one), [-0.35] * len(one))
    assert np.allclose(f("temperature_C", one), t, atol=5e-4)
    assert np.allclose(f("temperature_C") - f("temperature_raw_C"), -0.35, atol=2e-3)
    ph = data_chemistry.ph_int(f("vint_offset_V", one), f("temperature_C", one), [-1.4] * len(one))
    assert np.allclose(f("pH_total", one), ph, atol=1e-6)
    # 0.35 C warmer reads about 0.003 lower in pH; the second deployment has no Vint Offset, its pH
    # recomputed from the recorded one
    shift = f("pH_total") - f("pH_total_raw")
    assert np.all((shift > 0.0025) & (shift < 0.0040)), shift
    assert any("TCOffset -0.35 degree_C" in c for c in csv_comments(out.stdout))

    path = tmp_path / "tc.nc"
    run_tool("corvanel-data", "netcdf", data, "-o", path, "--utc-offset=-08:00")
    with netCDF4.Dataset(path) as ds:
        assert np.allclose(ds["temperature"][:], f("temperature_C"), atol=5e-4)
        assert np.allclose(ds["ph"][:], f("pH_total"), atol=5e-7)
        assert np.allclose(ds["temperature_raw"][:], f("temperature_raw_C"))
        assert ds["temperature"].standard_name == "sea_water_temperature"
        assert "standard_name" not in ds["temperature_raw"].ncattrs()
        assert ds["temperature"].TCOffset == np.float32(-0.35) and ds["ph"].Eo_int_25C == np.float32(-1.4)
        assert ds["ph"].durafet_SN == "0000" and ds["ph"].TCOffset == np.float32(-0.35)
        assert ds.firmware_version.startswith("v9.8.7 TEST (header of deployment 1)")
    report = run_tool("corvanel-data", "qc", data).stdout
    assert "TCOffset -0.35 degree_C" in report
