"""corvanel-battery: the charge per sample and per day by consumer and the
deployment length, from the simulated board's charge accounting, for a
record as it is and with another period or averaging; the accounting
itself adds up."""
import json
import subprocess

from conftest import run_tool


def budgets(tmp_path, sim, *args):
    out = tmp_path / "battery.json"
    proc = run_tool("corvanel-battery", "--sim", sim, "--samples", 2, "--json", out, *args)
    return json.loads(out.read_text()), proc.stdout


def test_factory_settings_with_another_period_and_averaging(tmp_path, sim):
    res, text = budgets(tmp_path, sim, "--period", 1800, "--average", 2)
    as_set, longer, fewer = res["variants"]
    assert (as_set["sampling_period"], as_set["sample_average"], as_set["samples_a_day"]) == (600, 10, 144)
    for b in res["variants"]:
        # Consumers add up to the totals; the days are the usable charge over a day's.
        assert abs(sum(b["per_sample_mAh"].values()) - b["sample_mAh"]) < 1e-12
        assert abs(sum(b["per_day_mAh"].values()) - b["day_mAh"]) < 1e-9
        assert abs(b["days"] - 20000 * 0.8 / b["day_mAh"]) < 1e-6
        # The core sleeps deep through the pump-on wait, the settling and the conversions.
        modes = b["processor_seconds_per_sample"]
        assert modes["deep_sleep"] > 0.99 * b["awake_seconds_per_sample"]
        assert abs(sum(modes.values()) - b["awake_seconds_per_sample"]) < 1e-6
        assert abs(b["deep_sleep_mAh_per_mA"]["sample"] * 3600 - modes["deep_sleep"]) < 1e-9
        assert b["per_sample_mAh"]["iso_supply"] > 0 and b["per_sample_mAh"]["hibernation"] > 0
    # A third of the samples: well under half the charge a day, the same awake work.
    assert longer["day_mAh"] < 0.4 * as_set["day_mAh"] and longer["days"] > 2.5 * as_set["days"]
    assert abs(longer["awake_seconds_per_sample"] - as_set["awake_seconds_per_sample"]) < 0.05
    # Fewer readings averaged: shorter conversions, less charge per sample.
    assert fewer["awake_seconds_per_sample"] < as_set["awake_seconds_per_sample"] - 1
    assert fewer["sample_mAh"] < as_set["sample_mAh"]
    assert text.count("deployment:") == 3 and "processor_deep_sleep" in text and "deep asleep" in text


def test_settings_file_and_current_override(tmp_path, sim):
    board = tmp_path / "board"
    run_tool("corvanel-settings", "read", sim_board_eeprom(sim, board), "-o", tmp_path / "unit.txt")
    text = (tmp_path / "unit.txt").read_text(encoding="latin-1")
    (tmp_path / "unit.txt").write_text(text.replace("sampling_period = 600", "sampling_period = 1200"),
                                       encoding="latin-1")
    res, _ = budgets(tmp_path, sim, tmp_path / "unit.txt", "--current", "processor_deep_sleep=0", "--capacity", 10)
    b = res["variants"][0]
    assert b["sampling_period"] == 1200 and b["samples_a_day"] == 72
    assert b["per_day_mAh"].get("processor_deep_sleep", 0) == 0
    assert abs(b["days"] - 10000 * 0.8 / b["day_mAh"]) < 1e-6
    # The same record from the board's EEPROM image.
    res, _ = budgets(tmp_path, sim, "--board", board)
    assert res["variants"][0]["sampling_period"] == 600


def sim_board_eeprom(sim, board):
    """A new simulated board's EEPROM image (the factory record)."""
    subprocess.run([sim, "--board", str(board), "--script", "/dev/null"], check=True, stdout=subprocess.DEVNULL)
    return board / "eeprom.bin"


def test_refusals(tmp_path, sim):
    bad = tmp_path / "bad.txt"
    bad.write_text("not a setting\n")
    for args in (["--usable", "1.5"], ["--capacity", "0"], [bad], ["--period", "-5"]):
        proc = run_tool("corvanel-battery", "--sim", sim, *args, check=False)
        assert proc.returncode == 2 and proc.stderr.startswith("corvanel-battery: "), (args, proc.stderr)
