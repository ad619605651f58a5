"""The benchmark tool runs end to end on a few samples, writes its figures
as JSON and compares two such files (the figures themselves are not judged)."""
import json
import os
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BENCH = os.path.join(ROOT, "tools", "bench.py")
SIM = os.environ["CORVANEL_SIM"]


def test_quick_run_writes_every_figure_and_compares(tmp_path):
    out = tmp_path / "a.json"
    run = subprocess.run(["/usr/bin/python3", BENCH, "--build", os.path.dirname(SIM), "--quick",
                          "--json", str(out)], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    res = json.loads(out.read_text())
    awake = res["awake"]
    assert awake["samples"] == 5
    # The phases add up to the whole awake time, and their waits to the required waits.
    phases = awake["phases"]
    assert abs(sum(p["ms"] for p in phases.values()) - 1000 * awake["seconds"]) < 0.001
    assert abs(sum(p["waits_ms"] for p in phases.values()) - 1000 * awake["required_waits"]) < 0.001
    assert phases["pump"]["waits_ms"] > 9000 and phases["hibernate_wait"]["waits_ms"] >= 250
    assert 0 < awake["beyond_waits_and_card_init_ms"] < awake["beyond_waits_ms"]
    # The core sleeps through nearly all of it; the battery figures follow.
    assert awake["asleep"] > 0.95 * awake["seconds"]
    assert res["battery"]["mAh_per_day"] > 0 and res["battery"]["days"] > 0
    for when in ("early", "late"):
        assert res["card"][when]["writes"] > 0 and res["card"][when]["reads"] > 0
    assert res["card"]["late"]["file_bytes"] > 5000000
    assert res["gdata"]["bytes"] > 0 and 0 < res["gdata"]["line_rate_fraction"] <= 1.0
    assert res["wall"]["seconds_per_simulated_day"] > 0
    assert res["image"] is None or res["image"]["flash"] > 0

    # Another file with one figure changed and one missing.
    res["awake"]["seconds"] *= 2
    del res["gdata"]
    other = tmp_path / "b.json"
    other.write_text(json.dumps(res))
    cmp = subprocess.run(["/usr/bin/python3", BENCH, "--compare", str(out), str(other)], capture_output=True,
                         text=True, timeout=30)
    assert cmp.returncode == 0, cmp.stderr
    rows = {line.split()[0]: line.split()[1:] for line in cmp.stdout.splitlines()[1:]}
    assert rows["awake.seconds"][-2:] == ["+100.0", "%"]
    assert rows["gdata.bytes"][1] == "-"
    assert rows["card.early.writes"][0] == rows["card.early.writes"][1]
