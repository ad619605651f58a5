#!/usr/bin/python3
"""Every performance figure of corvanel in one run (figures, not tests).

usage: bench.py [--build DIR] [--samples N] [--json FILE] [--quick]
                [--skip-ymodem] [--skip-arm] [--ymodem-kib K ...]
                [--arm-hours H] [--arm-year]
       bench.py --compare A.json B.json

Figures (simulated time unless said otherwise):
  image     the ARM image's flash and RAM, per module (tools/size_table.py on
            the map file of build/arm, the image the tests run)
  card      SD card blocks read and written per record appended by the
            scheduled samples, early (a new card) and late in a year-long
            data file (a year of records written onto the card with mtools
            first; the firmware then appends to it as it would after a year)
  awake     awake time per scheduled sample at the factory settings, split
            into the waits the work requires (the firmware's fixed delays
            and the isolated converter's conversions) and the rest, and the
            part the core sleeps, all by phase (--stats of corvanel-sim)
  battery   tools/corvanel-battery at the factory settings: charge per
            sample and per day by consumer, and the days a 7.4 V, 20 Ah
            pack (80 % usable) lasts
  gdata     polled "gdata" after the deployment: the console's bytes from
            the command's carriage return to the last byte, as a fraction of
            the line rate (115200 baud, 11520 bytes/s)
  ymodem    tools/ymodem_bench.py (lrzsz at wall speed on a pseudo-terminal)
  wall      simulator wall and processor time per simulated day
  arm       the ARM image on the instruction-level core (--image): cycles
            per sample, awake and asleep, beyond the required waits, "gdata" of the host
            deployment's file, boot cycles, stack high-water mark, wall time
            per simulated second awake
  arm_speed the ARM image in simulated days per wall minute (and per
            processor minute): deployments at 600 s (--arm-hours, default 6)
            and at 60 s (a sixth of that), the main menu's wait for a line
            (after a keystroke ended its countdown) and the test menu's wait
            (each the difference of a long and a short stay)
  arm_year  (--arm-year) a year deployed at the factory settings on the image
            and on the host build: wall and processor time, records compared

--json writes the figures; --compare prints two such files side by side.
"""
import argparse
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PERIOD = 600            # factory sampling period, s
LINE_RATE = 11520.0     # console bytes per second at 115200 baud
CLOCK = 50000000        # the system clock the firmware sets
YEAR_RECORDS = 365 * 86400 // PERIOD
PHASES = ("boot", "pump", "converter_power_up", "housekeeping", "readings", "card_init", "file_append",
          "console", "console_drain", "hibernate_wait", "eeprom_store", "hibernate")


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def new_board(sim, board):
    run([sim, "--board", board, "--script", "/dev/null"], stdout=subprocess.DEVNULL)


def deployment(samples, tail=""):
    """A scenario: the unit deploys itself after 30 s at the menu; the first
    sample follows 2 s after the start, then one every period. It ends while
    the unit hibernates after `samples` samples, or runs `tail` first."""
    return ('expect "Starting deployment..." within 40s\n'
            "idle %ds\n" % ((samples - 1) * PERIOD + PERIOD // 2) + tail) if samples else \
        'expect "Starting deployment..." within 40s\nidle 1s\n'


def sim_run(sim, board, work, name, scenario, extra=()):
    """Runs a scenario; returns the --stats JSON, wall and processor seconds."""
    scn = os.path.join(work, name + ".scn")
    with open(scn, "w") as f:
        f.write(scenario)
    stats = os.path.join(work, name + ".json")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.monotonic()
    with open(os.path.join(work, name + ".out"), "wb") as out:
        run([sim, "--board", board, "--set-clock", "2026-01-01 00:00:00", "--script", scn, "--stats", stats]
            + list(extra), stdout=out)
    wall = time.monotonic() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    with open(stats) as f:
        return json.load(f), wall, cpu


def image_figures(build):
    mp = os.path.join(ROOT, "build", "arm", "corvanel.map")
    if not os.path.exists(mp):
        return None
    with tempfile.NamedTemporaryFile(suffix=".json") as tmp:
        run(["/usr/bin/python3", os.path.join(ROOT, "tools", "size_table.py"), mp, "--json", tmp.name],
            stdout=subprocess.DEVNULL)
        with open(tmp.name) as f:
            table = json.load(f)
    return {"map": os.path.relpath(mp, ROOT), "flash": table["flash"], "ram": table["ram"],
            "modules": table["modules"]}


def per_sample_awake(stats, samples):
    """Awake time per scheduled sample, its required waits and the rest, by phase."""
    ph = stats["sample_awake_phases"]
    n = ph["boots"]
    out = {"samples": n, "seconds": ph["seconds"] / n, "required_waits": ph["seconds_waiting"] / n,
           "asleep": ph.get("seconds_asleep", 0) / n}
    out["beyond_waits_ms"] = 1000 * (out["seconds"] - out["required_waits"])
    if "phases" in ph:
        phases = {}
        for name in PHASES:
            total, waits, asleep = (ph["phases"][name] + [0])[:3]
            phases[name] = {"ms": 1000 * total / n, "waits_ms": 1000 * waits / n, "rest_ms": 1000 * (total - waits) / n,
                            "asleep_ms": 1000 * asleep / n}
        out["phases"] = phases
        out["card_init_ms"] = phases["card_init"]["rest_ms"]
        out["beyond_waits_and_card_init_ms"] = out["beyond_waits_ms"] - out["card_init_ms"]
    return out


def gdata_figures(log_path):
    """From the console log: the command's carriage return to the last byte out."""
    entries = []
    with open(log_path) as f:
        for line in f:
            t, d, b = line.split()
            entries.append((float(t), d, int(b, 16)))
    sent = bytes(b for _, d, b in entries if d == "in")
    end_of_cmd = sent.rfind(b"gdata\r") + len(b"gdata\r") - 1
    k, count = 0, -1
    for k, (t, d, b) in enumerate(entries):
        if d == "in":
            count += 1
            if count == end_of_cmd:
                break
    t0 = entries[k][0]
    out = [(t, b) for t, d, b in entries[k + 1:] if d == "out"]
    t1 = out[-1][0]
    return {"bytes": len(out), "seconds": t1 - t0, "line_rate_fraction": len(out) / ((t1 - t0) * LINE_RATE)}


def card_per_record(stats, samples):
    return {"reads": stats["sd_sample_block_reads"] / samples, "writes": stats["sd_sample_block_writes"] / samples}


MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")


def data_file(board):
    return run(["mtype", "-i", os.path.join(board, "sdcard.img"), "::DATA.TXT"], capture_output=True,
               env=MTOOLS_ENV).stdout


def put_data_file(board, path):
    run(["mcopy", "-o", "-i", os.path.join(board, "sdcard.img"), path, "::DATA.TXT"], env=MTOOLS_ENV)


def year_long_card(sim, work, early_board):
    """A board whose data file holds a year of records: the early deployment's
    file grown with copies of its own records."""
    board = os.path.join(work, "late-board")
    new_board(sim, board)
    data = data_file(early_board)
    lines = data.splitlines(keepends=True)
    records = [ln for ln in lines if ln[:2] == b"#0"]
    path = os.path.join(work, "DATA.TXT")
    with open(path, "wb") as f:
        f.write(b"".join(ln for ln in lines if ln[:2] != b"#0"))
        for i in range(YEAR_RECORDS):
            f.write(records[i % len(records)])
    put_data_file(board, path)
    return board, os.path.getsize(path)


def gdata_tail(data_bytes, from_start=False):
    """Scenario lines: a key wakes the unit into polled mode, then "gdata"
    (of the whole file when from_start, else of this deployment's records)."""
    return ('gdata-from 0\n' if from_start else '') + \
        'send "x"\nidle 2s\nsend "gdata\\r"\nidle %ds\n' % (int(data_bytes * 1.1 / LINE_RATE) + 15)


def arm_figures(sim, build, work, samples, host_data):
    """The ARM image deploys on a card that holds the host deployment's data
    file, and sends it all with "gdata" after its samples."""
    image = os.path.join(ROOT, "build", "arm", "corvanel.elf")
    if not os.path.exists(image):
        return None
    board = os.path.join(work, "arm-board")
    new_board(sim, board)
    path = os.path.join(work, "host-DATA.TXT")
    with open(path, "wb") as f:
        f.write(host_data)
    put_data_file(board, path)
    # Deployed from the menu at once; the first sample 2 s later.
    scenario = ('expect "Press enter to bring up main menu" within 2s\nsend "\\r"\nexpect "Enter Selection: "\n'
                'send "2\\r"\nexpect "Starting deployment..." within 5s\n'
                "idle %ds\n" % ((samples - 1) * PERIOD + PERIOD // 2) + gdata_tail(len(host_data) + 3000, True))
    log = os.path.join(work, "arm-console.log")
    stats, wall, _ = sim_run(sim, board, work, "arm", scenario, ["--image", image, "--console-log", log])
    cpu = stats["cpu"]
    awake = per_sample_awake(stats, samples)
    return {"samples": cpu["rtc_wake_boots"], "cycles_per_sample": cpu["cycles_per_rtc_wake"],
            "awake_cycles_per_sample": cpu.get("awake_cycles_per_rtc_wake"),
            "asleep_cycles_per_sample": cpu.get("asleep_cycles_per_rtc_wake"),
            "mAh_per_sample": stats.get("energy", {}).get("per_sample", {}).get("mAh"),
            "seconds_per_sample": awake["seconds"],
            "cycles_beyond_waits": round(awake["beyond_waits_ms"] / 1000 * CLOCK),
            "beyond_waits_ms": awake["beyond_waits_ms"],
            "card_init_ms": awake.get("card_init_ms"),
            "beyond_waits_and_card_init_ms": awake.get("beyond_waits_and_card_init_ms"),
            "cycles_to_main": cpu["cycles_to_main"], "cycles_to_first_output": cpu["cycles_to_first_output"],
            "stack_high_water": cpu["stack_high_water"], "stack_size": cpu["stack_size"],
            "wall_per_simulated_second": wall / stats["seconds_awake"], "gdata": gdata_figures(log)}


def arm_image(build):
    image = os.path.join(ROOT, "build", "arm", "corvanel.elf")
    return image if os.path.exists(image) else None


DEPLOY_NOW = 'expect "Press enter to bring up main menu" within 2s\nsend "\\r"\nexpect "Enter Selection: "\n' \
    'send "2\\r"\nexpect "Starting deployment..." within 5s\n'


def rates(stats_wall_cpu, simulated):
    _, wall, cpu = stats_wall_cpu
    return {"days_per_wall_minute": simulated / 86400 / (wall / 60),
            "days_per_cpu_minute": simulated / 86400 / (cpu / 60), "wall_s": wall, "cpu_s": cpu}


def arm_speed(sim, build, work, hours):
    """Simulated days per wall minute of the image in its typical states."""
    image = arm_image(build)
    if not image:
        return None
    res = {}

    def run_board(name, scenario, extra=()):
        board = os.path.join(work, "speed-" + name)
        new_board(sim, board)
        return sim_run(sim, board, work, "speed-" + name, scenario, ["--image", image] + list(extra))

    for name, period, h in (("deploy_600", 600, hours), ("deploy_60", 60, hours / 6)):
        secs = int(h * 3600)
        r = run_board(name, "setting sampling_period %d\n" % period + DEPLOY_NOW + "idle %ds\n" % secs)
        res[name] = rates(r, r[0]["seconds_awake"] + r[0]["seconds_hibernating"])
        res[name]["simulated_hours"] = h

    # A wait: the difference of a long and a short stay in it.
    # At the main menu a typed byte ends the countdown: the menu then waits
    # for the line's carriage return for good.
    menus = {"main_menu": ('expect "Press enter to bring up main menu" within 2s\nsend "\\r"\n'
                           'expect "Enter Selection: "\nsend "a"\nidle %ds\n', 100, 20000),
             "test_menu": ('expect "Press enter to bring up main menu" within 2s\nsend "\\r"\n'
                           'expect "Enter Selection: "\nsend "3\\r"\nexpect "Test Menu--"\n'
                           'expect "Enter Selection: "\nidle %ds\n', 100, 20000)}
    for name, (text, short, long) in menus.items():
        a = run_board(name + "_short", text % short)
        b = run_board(name + "_long", text % long)
        res[name] = rates((None, b[1] - a[1], b[2] - a[2]), long - short)
    return res


def arm_year(sim, build, work):
    """A year deployed at the factory settings, on the image and on the host
    build, from the same clock: wall and processor time, records compared."""
    image = arm_image(build)
    if not image:
        return None
    res = {}
    scenario = DEPLOY_NOW + "idle %ds\n" % (365 * 86400)
    data = {}
    for mode, extra in (("host", []), ("image", ["--image", image])):
        board = os.path.join(work, "year-" + mode)
        new_board(sim, board)
        stats, wall, cpu = sim_run(sim, board, work, "year-" + mode, scenario, extra)
        res[mode] = {"wall_s": wall, "cpu_s": cpu, "samples": stats["boots"]["wake_rtc"],
                     "days_per_wall_minute": 365 / (wall / 60)}
        data[mode] = os.path.join(work, "year-%s.data" % mode)
        with open(data[mode], "wb") as f:
            f.write(data_file(board))
    cmp = subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tests", "armimage", "compare_records.py"),
                          data["host"], data["image"]], capture_output=True, text=True)
    res["records"] = (cmp.stdout + cmp.stderr).strip().splitlines()[-1] if (cmp.stdout + cmp.stderr).strip() else ""
    res["records_agree"] = cmp.returncode == 0
    return res


def battery_figures(build, work, image=None):
    """tools/corvanel-battery at the factory settings."""
    out = os.path.join(work, "battery%s.json" % ("-arm" if image else ""))
    cmd = ["/usr/bin/python3", os.path.join(ROOT, "tools", "corvanel-battery"), "--sim",
           os.path.join(build, "corvanel-sim"), "--json", out]
    if image:
        cmd += ["--image", image]
    run(cmd, stdout=subprocess.DEVNULL)
    with open(out) as f:
        b = json.load(f)["variants"][0]
    return {"mAh_per_sample": b["sample_mAh"], "mAh_per_day": b["day_mAh"], "days": b["days"],
            "awake_seconds_per_sample": b["awake_seconds_per_sample"],
            "awake_cycles_per_sample": b["awake_cycles_per_sample"],
            "per_sample_mAh": b["per_sample_mAh"], "per_day_mAh": b["per_day_mAh"]}


def ymodem_figures(sim, kib):
    if not (shutil.which("sb") and shutil.which("rb")):
        return None
    with tempfile.NamedTemporaryFile(suffix=".json") as tmp:
        run(["/usr/bin/python3", os.path.join(ROOT, "tools", "ymodem_bench.py"), "--json", tmp.name, sim]
            + [str(k) for k in kib], stdout=subprocess.DEVNULL)
        with open(tmp.name) as f:
            return json.load(f)


def measure(args):
    build = os.path.abspath(args.build)
    sim = os.path.join(build, "corvanel-sim")
    work = tempfile.mkdtemp(prefix="corvanel-bench-")
    res = {"samples": args.samples}
    try:
        res["image"] = image_figures(build)
        report(res, "image")

        # The deployment: awake time, card blocks early in the file, wall time, then gdata.
        board = os.path.join(work, "board")
        new_board(sim, board)
        log = os.path.join(work, "console.log")
        tail = gdata_tail(args.samples * 200 + 3000)
        stats, wall, cpu = sim_run(sim, board, work, "deploy", deployment(args.samples, tail),
                                   ["--console-log", log])
        simulated = stats["seconds_awake"] + stats["seconds_hibernating"]
        res["awake"] = per_sample_awake(stats, args.samples)
        res["wall"] = {"seconds_per_simulated_day": wall * 86400 / simulated,
                       "cpu_seconds_per_simulated_day": cpu * 86400 / simulated,
                       "ms_per_wake": 1000 * wall / stats["boots"]["wake_rtc"]}
        res["gdata"] = gdata_figures(log)
        res["card"] = {"early": card_per_record(stats, args.samples)}

        late_board, size = year_long_card(sim, work, board)
        stats, _, _ = sim_run(sim, late_board, work, "late", deployment(args.samples))
        res["card"]["late"] = card_per_record(stats, args.samples)
        res["card"]["late"]["file_bytes"] = size
        res["battery"] = battery_figures(build, work)
        for key in ("awake", "battery", "gdata", "card", "wall"):
            report(res, key)

        if not args.skip_arm:
            res["arm"] = arm_figures(sim, build, work, args.arm_samples, data_file(board))
            report(res, "arm")
            image = os.path.join(ROOT, "build", "arm", "corvanel.elf")
            if os.path.exists(image):
                res["arm_battery"] = battery_figures(build, work, image)
                report(res, "arm_battery")
            res["arm_speed"] = arm_speed(sim, build, work, args.arm_hours)
            report(res, "arm_speed")
        if args.arm_year:
            res["arm_year"] = arm_year(sim, build, work)
            report(res, "arm_year")
        if not args.skip_ymodem:
            res["ymodem"] = ymodem_figures(sim, args.ymodem_kib)
            report(res, "ymodem")
    finally:
        if os.environ.get("KEEP"):
            print("work in", work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(res, f, indent=1, sort_keys=True)
            f.write("\n")
    return res


def report(res, key):
    r = res.get(key)
    if r is None:
        print("%s: not measured (missing build part or tool)" % key)
        return
    if key == "image":
        print("ARM image (%s): flash %d bytes, RAM %d bytes (stack included)" % (r["map"], r["flash"], r["ram"]))
        for name, v in sorted(r["modules"].items(), key=lambda kv: -kv[1]["flash"]):
            print("  %-28s flash %7d  RAM %6d" % (name, v["flash"], v["ram"]))
    elif key == "awake":
        print("awake time per scheduled sample (%d samples at the factory settings)" % r["samples"])
        print("  %.4f s, required waits %.4f s, beyond them %.1f ms; the core asleep %.4f s" % (
            r["seconds"], r["required_waits"], r["beyond_waits_ms"], r.get("asleep", 0)))
        if "phases" in r:
            print("  beyond the required waits and the card's initialisation: %.1f ms" %
                  r["beyond_waits_and_card_init_ms"])
            print("  %-20s %10s %10s %10s %10s" % ("phase", "ms", "waits ms", "rest ms", "asleep ms"))
            for name in PHASES:
                p = r["phases"][name]
                print("  %-20s %10.3f %10.3f %10.3f %10.3f" % (name, p["ms"], p["waits_ms"], p["rest_ms"],
                                                               p.get("asleep_ms", 0)))
    elif key in ("battery", "arm_battery"):
        print("battery at the factory settings%s: %.5f mAh per sample, %.3f mAh a day; a 7.4 V, 20 Ah pack "
              "(80 %% usable) lasts %.0f days" % (" (ARM image)" if key == "arm_battery" else "",
                                                 r["mAh_per_sample"], r["mAh_per_day"], r["days"]))
        for name in sorted(r["per_day_mAh"], key=lambda k: -r["per_day_mAh"][k]):
            if r["per_day_mAh"][name]:
                print("  %-22s %12.6f mAh per sample %10.4f mAh a day" % (
                    name, r["per_sample_mAh"].get(name, 0.0), r["per_day_mAh"][name]))
    elif key == "gdata":
        print("gdata: %d bytes in %.3f s, %.1f %% of the line rate at 115200 baud" % (
            r["bytes"], r["seconds"], 100 * r["line_rate_fraction"]))
    elif key == "card":
        print("card blocks per record: early %.2f read, %.2f written; late (file of %d bytes, a year) "
              "%.2f read, %.2f written" % (r["early"]["reads"], r["early"]["writes"], r["late"]["file_bytes"],
                                           r["late"]["reads"], r["late"]["writes"]))
    elif key == "wall":
        print("simulator: wall %.3f s and processor %.3f s per simulated day, %.3f ms per wake-up" % (
            r["seconds_per_simulated_day"], r["cpu_seconds_per_simulated_day"], r["ms_per_wake"]))
    elif key == "arm":
        print("ARM image on the instruction-level core, %d samples:" % r["samples"])
        print("  %d cycles per sample (%.4f s); beyond the required waits %d cycles (%.1f ms at 50 MHz)" % (
            r["cycles_per_sample"], r["seconds_per_sample"], r["cycles_beyond_waits"], r["beyond_waits_ms"]))
        if r.get("awake_cycles_per_sample") is not None:
            print("  awake %d cycles per sample, asleep %d; %.5f mAh per sample" % (
                r["awake_cycles_per_sample"], r["asleep_cycles_per_sample"], r["mAh_per_sample"] or 0))
        if r.get("card_init_ms") is not None:
            print("  the card's initialisation %.1f ms; beyond the required waits and it %.1f ms" % (
                r["card_init_ms"], r["beyond_waits_and_card_init_ms"]))
        g = r["gdata"]
        print("  gdata of the host deployment's file: %d bytes in %.3f s, %.1f %% of the line rate" % (
            g["bytes"], g["seconds"], 100 * g["line_rate_fraction"]))
        print("  boot: %d cycles to main, %d to the first console byte; stack %d of %d bytes; "
              "wall %.3f s per simulated second awake" % (
                  r["cycles_to_main"], r["cycles_to_first_output"], r["stack_high_water"], r["stack_size"],
                  r["wall_per_simulated_second"]))
    elif key == "arm_speed":
        print("ARM image speed, simulated days per wall minute (per processor minute):")
        for name in ("deploy_600", "deploy_60", "main_menu", "test_menu"):
            v = r[name]
            print("  %-12s %8.2f (%8.2f)" % (name, v["days_per_wall_minute"], v["days_per_cpu_minute"]))
    elif key == "arm_year":
        for mode in ("host", "image"):
            v = r[mode]
            print("a year at the factory settings, %s: %d samples, wall %.1f s, processor %.1f s "
                  "(%.1f days per wall minute)" % (mode, v["samples"], v["wall_s"], v["cpu_s"],
                                                  v["days_per_wall_minute"]))
        print("  records: %s" % r["records"])
    elif key == "ymodem":
        print("YMODEM at 115200 baud (lrzsz):")
        for t in r["transfers"]:
            print("  %-12s %4d KiB: data phase %5.1f %% of line rate, whole transfer %5.1f %%" % (
                t["direction"], t["kib"], 100 * t["data_fraction"], 100 * t["whole_fraction"]))


def flatten(value, prefix=""):
    if isinstance(value, dict):
        for k in sorted(value):
            yield from flatten(value[k], prefix + "." + k if prefix else k)
    elif isinstance(value, list):
        for i, v in enumerate(value):
            name = "%s[%s]" % (prefix, "%s %s" % (v.get("direction"), v.get("kib")) if isinstance(v, dict) else i)
            yield from flatten({k: x for k, x in v.items() if k not in ("direction", "kib")}
                               if isinstance(v, dict) else v, name)
    elif isinstance(value, (int, float)) and not isinstance(value, bool):
        yield prefix, value


def compare(a_path, b_path):
    with open(a_path) as f:
        a = dict(flatten(json.load(f)))
    with open(b_path) as f:
        b = dict(flatten(json.load(f)))
    print("%-58s %14s %14s %9s" % ("figure", os.path.basename(a_path), os.path.basename(b_path), "change"))
    for key in sorted(set(a) | set(b)):
        va, vb = a.get(key), b.get(key)
        change = ""
        if va is not None and vb is not None and va != 0:
            change = "%+.1f %%" % (100.0 * (vb - va) / abs(va))
        fmt = lambda v: "-" if v is None else ("%d" % v if isinstance(v, int) else "%.4g" % v)
        print("%-58s %14s %14s %9s" % (key, fmt(va), fmt(vb), change))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "sim"))
    ap.add_argument("--samples", type=int, default=300)
    ap.add_argument("--arm-samples", type=int, default=3)
    ap.add_argument("--arm-hours", type=float, default=6, help="the image's deployment at 600 s, simulated hours")
    ap.add_argument("--arm-year", action="store_true", help="also a year on the image and the host build")
    ap.add_argument("--json")
    ap.add_argument("--quick", action="store_true", help="few samples, no YMODEM, no ARM image")
    ap.add_argument("--skip-ymodem", action="store_true")
    ap.add_argument("--skip-arm", action="store_true")
    ap.add_argument("--ymodem-kib", type=int, nargs="+", default=[100, 400])
    ap.add_argument("--compare", nargs=2, metavar=("A", "B"))
    args = ap.parse_args()
    if args.compare:
        compare(*args.compare)
        return 0
    if args.quick:
        args.samples = min(args.samples, 5)
        args.skip_ymodem = args.skip_arm = True
    measure(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
