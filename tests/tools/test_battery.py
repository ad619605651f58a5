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
    """Each bad invocation is one line on standard error, exit status 2,
    naming what to give instead."""
    bad = tmp_path / "bad.txt"
    bad.write_text("not a setting\n")
    cases = [
        (["--usable", "1.5"], "usable fraction"),
        (["--capacity", "0"], "capacity"),
        ([bad], "neither an EEPROM image"),
        (["--period", "-5"], "--period -5"),
        # Shorter than one sample at the factory settings: the menu's shortest, 18 s.
        (["--period", "7"], "--period 7: shorter than one sample at these settings; the shortest sampling period "
                            "is 18 s"),
        (["--period", "17"], "the shortest sampling period is 18 s"),
        (["--period", "0"], "give --polls N"),
        (["--period", "0", "--polls", "0"], "--polls"),
        (["--current", "foo=3"], "--current 'foo=3': NAME=MA with NAME one of processor_run"),
        (["--current", "processor_sleep=abc"], "the current must be a number of mA"),
        (["--current", "processor_sleep"], "--current 'processor_sleep': NAME=MA"),
        (["--no-such-option"], "unrecognized arguments: --no-such-option"),
        (["--samples", "x"], "--samples: invalid int value"),
    ]
    for args, words in cases:
        proc = run_tool("corvanel-battery", "--sim", sim, *args, check=False)
        lines = proc.stderr.splitlines()
        assert proc.returncode == 2 and len(lines) == 1 and lines[0].startswith("corvanel-battery: "), (args, proc.stderr)
        assert words in lines[0], (args, lines[0])


def test_shortest_period_accepted_and_polled_mode(tmp_path, sim):
    res, text = budgets(tmp_path, sim, "--period", 18, "--period", 0, "--polls", 24)
    as_set, shortest, polled = res["variants"]
    # The shortest period: a sample fits, with the unit asleep in between.
    assert shortest["sampling_period"] == 18 and shortest["samples_a_day"] == 4800
    assert shortest["awake_seconds_per_sample"] < 18 and shortest["per_day_mAh"]["hibernation"] > 0
    # Polled: 24 polls a day, each a keystroke wake-up and a sample sent.
    assert polled["sampling_period"] == 0 and polled["polls_a_day"] == 24 and polled["samples_a_day"] == 24
    assert as_set["awake_seconds_per_sample"] < polled["awake_seconds_per_sample"] < 30
    assert abs(polled["per_sample_mAh"]["iso_supply"] - as_set["per_sample_mAh"]["iso_supply"]) < 1e-4
    assert abs(sum(polled["per_day_mAh"].values()) - polled["day_mAh"]) < 1e-9
    assert abs(polled["days"] - 20000 * 0.8 / polled["day_mAh"]) < 1e-6
    assert polled["day_mAh"] < as_set["day_mAh"] and "24 polls a day" in text
