"""corvanel-settings on the EEPROM images of simulated boards."""
import os
import re
import shutil
import subprocess

import pytest

from conftest import edit_settings, load_tool, mtype, run_sim, run_tool, set_board

RECORD = slice(0x400, 0x400 + 376)
SETTINGS = load_tool("corvanel-settings")


def loaded(path):
    """What the unit would load from the image at PATH (corvanel-settings' reading of it)."""
    return SETTINGS.read_image(str(path), SETTINGS.Layout())


def values(text):
    """The "name = value" lines of a settings file."""
    return re.findall(r"(?m)^\w+ = .*$", text)


@pytest.fixture(scope="module")
def boards(sim, tmp_path_factory):
    """EEPROM images: a new board's, one after a deployment, and a blank one."""
    work = tmp_path_factory.mktemp("boards")
    new, used, blank = work / "new", work / "used", work / "blank"
    for board in (new, used):
        run_sim(sim, board, "/dev/null")
    run_sim(sim, blank, "/dev/null", "--blank-eeprom")
    set_board(used, sampling_period=60, pumpon_time=0, user='"A B"')
    run_sim(sim, used, "settings_deploy.scn", "--set-clock", "2026-03-15 12:00:00")
    return {"new": new / "eeprom.bin", "used": used / "eeprom.bin", "blank": blank / "eeprom.bin", "work": work}


@pytest.fixture(scope="module")
def new_settings(boards):
    """The settings file of a new board."""
    return run_tool("corvanel-settings", "read", boards["new"]).stdout


def leftovers(record):
    """An earlier build's image of the used board's settings, with what menus
    leave behind: old text after a shorter name's terminator, and nonzero
    reserved bytes."""
    data = bytearray(record)
    data[36:36 + 16] = b"D.TXT\0LDNAME.TXT"  # fileName
    data[286:288] = b"\x12\x34"
    data[366:376] = bytes(range(1, 11))
    return b"\xff" * 0x400 + bytes(data) + b"\xff" * (2048 - 0x400 - 376)


@pytest.mark.parametrize("kind", ["new", "used", "leftovers", "record alone"])
def test_round_trip_is_byte_identical(boards, tmp_path, kind):
    image = boards["new" if kind == "new" else "used"].read_bytes()
    record = loaded(boards["new" if kind == "new" else "used"]).record
    if kind == "leftovers":
        image = leftovers(record)
        record = image[RECORD]
    elif kind == "record alone":
        image = record
    source = tmp_path / "in.bin"
    source.write_bytes(image)
    settings = tmp_path / "settings.txt"
    run_tool("corvanel-settings", "read", source, "-o", settings)
    # into a new image, and over a copy of an unrelated one of the same size
    fresh, other = tmp_path / "fresh.bin", tmp_path / "other.bin"
    other.write_bytes(bytes(len(image)))
    for target in (fresh, other):
        run_tool("corvanel-settings", "write", settings, "-o", target)
        if len(image) == 376 and target == other:
            assert target.read_bytes() == record
        else:
            # stored as the unit stores it: a whole copy that the unit loads
            back = loaded(target)
            assert back.source in ("copy0", "copy1") and back.record == record
            assert values(run_tool("corvanel-settings", "read", target).stdout) == \
                values(settings.read_text(encoding="latin-1"))


def test_settings_file_reads_as_the_board_stands(boards):
    text = run_tool("corvanel-settings", "read", boards["used"]).stdout
    lines = dict(re.findall(r"(?m)^(\w+) = (.*)$", text))
    assert lines["sampling_period"] == "60" and lines["user"] == '"A B"'
    assert lines["Eo_int_25C"] == "-1.4" and lines["data_cfg"] == "ABCDEFGHIJKLMNOPQRSTUV"
    # the deployment state, apart: deployed, asleep between samples
    state = re.search(r"# Deployment state .*: deployed,\n# next wake-up \d+ .*, (\d+) samples taken", text)
    assert state and int(state.group(1)) >= 2, text
    assert "# battery voltage below which a deployment ends; accepted: 0 to 30 V\nlow_batt_volt = 6.0" in text
    assert "accepted: one of 5, 10, 20, 40, 80, 160, 320, 640, 1000, 2000 samples/s\nVint_sps = 20" in text


def test_written_settings_drive_the_firmware(sim, boards, tmp_path):
    board = tmp_path / "board"
    run_sim(sim, board, "/dev/null")
    set_board(board, sampling_period=300, sample_average=5, data_cfg="ABUV", fileName='"RUN2.TXT"',
              sensor_name='"QX-7"', Eo_int_25C="-1.25")
    run_sim(sim, board, "settings_deploy.scn", "--set-clock", "2026-03-15 12:00:00")
    data = mtype(board / "sdcard.img", "RUN2.TXT").decode("latin-1")
    for line in ['"Sampling period (s)"\t300', '"pH Sample average"\t5', '"Sensor name"\tQX-7',
                 '"Eo_int_25C"\t-1.250000', '"Sample #"\t"Sample Time"\t"pH Temp"\t"pH Int"\t"P/N"']:
        assert "\n" + line in data
    assert re.search(r"\n#0000000\t03/15/2026 12:00:\d\d\t\d+\.\d{3}\t\d\.\d{6}\n", data)


# (edits, field refused, what the message says)
REFUSED = [
    ({"sampling_period": "3601"}, "sampling_period", "0 to 3600 s"),
    ({"sample_aligned": "1", "sampling_period": "19"}, "sample_aligned", "needs a sampling period that divides"),
    ({"sample_aligned": "1", "sampling_period": "0"}, "sample_aligned", "needs a sampling period that divides"),
    ({"sampling_period": "5"}, "sampling_period", "(shorter than one sample)"),
    ({"sampling_period": "3600", "pumpon_time": "3600", "sample_average": "100"}, "sampling_period",
     "(shorter than one sample)"),
    ({"sample_average": "101"}, "sample_average", "0 to 100"),
    ({"sample_average": "-1"}, "sample_average", "0 to 100"),
    ({"pumpon_time": "3601"}, "pumpon_time", "0 to 3600 s"),
    ({"low_batt_volt": "30.01"}, "low_batt_volt", "0 to 30 V"),
    ({"low_batt_volt": "nan"}, "low_batt_volt", "0 to 30 V"),
    ({"Eo_int_25C": "-2.001"}, "Eo_int_25C", "-2 to 2 V"),
    ({"TCOffset": "2.5"}, "TCOffset", "-2 to 2"),
    ({"press_full_scale": "200"}, "press_full_scale", "one of 100, 300"),
    ({"Vint_gain": "3"}, "Vint_gain", "one of 1, 2, 4, 8, 16, 32"),
    ({"Vint_sps": "15"}, "Vint_sps", "one of 5, 10, 20"),
    ({"output": "3"}, "output", "one of 1, 2"),
    ({"baud_rate": "19200"}, "baud_rate", "one of 115200, 9600"),
    ({"GMT": "2"}, "GMT", "one of 0, 1"),
    ({"fileName": '"%s"' % ("X" * 80)}, "fileName", "80 characters; at most 79 fit"),
    # names the card cannot take as the data file, and its own files
    ({"fileName": '"deployment1.txt"'}, "fileName", "(at most 8 characters, a dot and 3 more)"),
    ({"fileName": '"my file.csv"'}, "fileName", "(letters, digits and"),
    ({"fileName": '"*.*"'}, "fileName", "(letters, digits and"),
    ({"fileName": '"../../.."'}, "fileName", "(one dot, between name and extension)"),
    ({"fileName": '"DATA."'}, "fileName", "(one dot, between name and extension)"),
    ({"fileName": '"D\\x7fTA.TXT"'}, "fileName", "(letters, digits and"),
    ({"fileName": '"D\\xe9.TXT"'}, "fileName", "(letters, digits and"),
    ({"fileName": '""'}, "fileName", "(empty)"),
    ({"fileName": '"snapshot.txt"'}, "fileName", "(snapshot.txt and Error.txt are the unit's own files)"),
    ({"fileName": '"Error.TXT"'}, "fileName", "(snapshot.txt and Error.txt are the unit's own files)"),
    ({"user": '"ABCDEFGHIJ"'}, "user", "at most 9 fit"),
    ({"user": "OPS"}, "user", "text must be in double quotes"),
    ({"data_cfg": "ABZ"}, "data_cfg", "letters A to V"),
    ({"sampling_period": "ten"}, "sampling_period", "not a whole number"),
    ({"averaging_interval": "-1"}, "averaging_interval", "does not fit the field"),
]


@pytest.mark.parametrize("edits, field, message", REFUSED, ids=[r[1] + ":" + "/".join(r[0].values()) for r in REFUSED])
def test_value_out_of_range_is_refused_with_its_line(boards, new_settings, tmp_path, edits, field, message):
    target = tmp_path / "eeprom.bin"
    shutil.copy(boards["new"], target)
    text = edit_settings(new_settings, **edits)
    settings = tmp_path / "settings.txt"
    settings.write_text(text)
    line = text[:text.index("\n%s = " % field)].count("\n") + 2
    out = run_tool("corvanel-settings", "write", settings, "-o", target, check=False)
    assert out.returncode == 1 and "Traceback" not in out.stderr
    assert re.search(r"settings\.txt line %d: %s.*%s" % (line, field, re.escape(message)), out.stderr), out.stderr
    assert target.read_bytes() == boards["new"].read_bytes()


@pytest.mark.parametrize("edits", [
    {"sampling_period": "3600", "sample_average": "100", "pumpon_time": "3500"},
    {"sampling_period": "0", "low_batt_volt": "30", "Eo_int_25C": "-2", "Eo_ext_25C": "2", "TCOffset": "-2.0"},
    {"sample_aligned": "1", "sampling_period": "18"},  # the shortest a sample allows, aligned or not
    {"sampling_period": "18"},
    {"press_full_scale": "300", "Vint_gain": "32", "Vint_sps": "2000", "output": "2", "baud_rate": "9600"},
    {"fileName": '"YYYYYYYY.YYY"', "user": '"tab\\there"', "data_cfg": "none"},
    {"fileName": '"a~1"', "default_sal": "inf"},
])
def test_values_at_the_limits_are_accepted(boards, new_settings, tmp_path, edits):
    target = tmp_path / "eeprom.bin"
    shutil.copy(boards["new"], target)
    settings = tmp_path / "settings.txt"
    settings.write_text(edit_settings(new_settings, **edits))
    run_tool("corvanel-settings", "write", settings, "-o", target)
    back = dict(re.findall(r"(?m)^(\w+) = (.*)$", run_tool("corvanel-settings", "read", target).stdout))
    for name, value in edits.items():
        assert float(back[name]) == float(value) if re.fullmatch(r"-?[\d.]+", value) else back[name] == value


def test_partial_file_keeps_the_other_values(boards, tmp_path):
    settings = tmp_path / "settings.txt"
    settings.write_text("# only the period\nsampling_period = 120\n")
    target = tmp_path / "eeprom.bin"
    shutil.copy(boards["used"], target)
    run_tool("corvanel-settings", "write", settings, "-o", target)
    before, after = loaded(boards["used"]), loaded(target)
    assert after.record[4:8] == (120).to_bytes(4, "little")
    assert after.record[:4] + after.record[8:] == before.record[:4] + before.record[8:]
    assert after.revision == before.revision + 1 and after.state == before.state
    # a new image starts from the factory record
    fresh = tmp_path / "fresh.bin"
    run_tool("corvanel-settings", "write", settings, "-o", fresh)
    factory = loaded(boards["new"]).record
    assert loaded(fresh).record == factory[:4] + (120).to_bytes(4, "little") + factory[8:]


def test_blank_eeprom_reads_as_the_factory_settings_the_unit_uses(boards, tmp_path):
    out = run_tool("corvanel-settings", "read", boards["blank"], "-o", tmp_path / "blank.txt")
    assert out.stderr.count("\n") == 1
    assert "never programmed (all bytes 0xFF); the unit uses its factory settings" in out.stderr
    text = (tmp_path / "blank.txt").read_text(encoding="latin-1")
    assert "4294967295" not in text and "nan:" not in text and "NOTE:" not in text
    # the settings shown are the new board's, which the firmware made from its factory record
    new = run_tool("corvanel-settings", "read", boards["new"]).stdout
    values = lambda t: re.findall(r"(?m)^\w+ = .*$", t)
    assert values(text) == values(new)
    run_tool("corvanel-settings", "write", tmp_path / "blank.txt", "-o", tmp_path / "x.bin")
    assert (tmp_path / "x.bin").read_bytes()[RECORD] == boards["new"].read_bytes()[RECORD]


@pytest.mark.parametrize("content, message", [
    ("sampling_period 60\n", 'line 1: not a "name = value" line'),
    ("# x\nsampling_perod = 60\n", "line 2: unknown field 'sampling_perod'"),
    ("GMT = 1\nGMT = 0\n", "line 2: GMT is set again (first on line 1)"),
])
def test_malformed_settings_files(tmp_path, content, message):
    settings = tmp_path / "settings.txt"
    settings.write_text(content)
    out = run_tool("corvanel-settings", "write", settings, "-o", tmp_path / "e.bin", check=False)
    assert out.returncode == 1 and message in out.stderr, out.stderr


def test_image_of_another_size_is_refused(tmp_path):
    image = tmp_path / "odd.bin"
    image.write_bytes(bytes(1000))
    out = run_tool("corvanel-settings", "read", image, check=False)
    assert out.returncode == 1
    assert "1000 bytes; an EEPROM image has 2048 bytes (the settings at 1024)" in out.stderr


def test_layout_program_is_built_when_run_from_the_tree(boards, tmp_path):
    env = {k: v for k, v in os.environ.items() if k != "CORVANEL_SETTINGS_LAYOUT"}
    env["XDG_CACHE_HOME"] = str(tmp_path / "cache")
    tool = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                        "tools", "corvanel-settings")
    run = subprocess.run(["/usr/bin/python3", tool, "read", str(boards["new"])], env=env, capture_output=True,
                         text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout == run_tool("corvanel-settings", "read", boards["new"]).stdout



def test_earlier_builds_image_reads_and_is_stored_with_check_words(boards, tmp_path):
    """An image of an earlier build: the record at 1024 with the deployment
    state inside and no check word. It reads as the unit takes it over, and
    writing into it stores the settings with their check words and moves the
    deployment state into its own store, as the unit's first start does."""
    record = bytearray(loaded(boards["used"]).record)
    record[308:324] = b"".join(v.to_bytes(4, "little") for v in (2, 3900001234, 4321, 57))
    earlier = tmp_path / "earlier.bin"
    earlier.write_bytes(b"\xff" * 0x400 + bytes(record) + b"\xff" * (2048 - 0x400 - 376))
    text = run_tool("corvanel-settings", "read", earlier).stdout
    assert "# Stored by an earlier build, without a check word" in text
    assert "deployed,\n# next wake-up 3900001234 (RTC seconds), next \"gdata\" from byte 4321, 57 samples" in text
    settings = tmp_path / "settings.txt"
    settings.write_text(edit_settings(text, sampling_period="1200"))
    run_tool("corvanel-settings", "write", settings, "-o", earlier)
    back = loaded(earlier)
    assert back.source == "copy0" and back.state == [2, 3900001234, 4321, 57]
    assert back.record[4:8] == (1200).to_bytes(4, "little") and back.record[308:324] == bytes(16)


def test_former_fields_are_passed_over_and_damage_is_named(boards, new_settings, tmp_path):
    settings = tmp_path / "settings.txt"
    settings.write_text(new_settings + "state = 2\ncurrent_sample = 7\nAD24_std = nan\n")
    target = tmp_path / "eeprom.bin"
    shutil.copy(boards["used"], target)
    out = run_tool("corvanel-settings", "write", settings, "-o", target)
    assert "state is no longer a setting; passed over" in out.stderr
    assert loaded(target).state == loaded(boards["used"]).state
    # one copy torn: the other is read, and the file says so
    image = bytearray(target.read_bytes())
    newest = loaded(target)
    image[0x400 if newest.source == "copy0" else 0x600] ^= 0xFF
    target.write_bytes(bytes(image))
    text = run_tool("corvanel-settings", "read", target).stdout
    assert "# One stored copy is damaged; the unit uses the other (this one)." in text
    assert loaded(target).revision == newest.revision - 1
