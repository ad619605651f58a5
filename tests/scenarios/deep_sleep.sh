#!/bin/bash
# A scheduled sample sleeps deep in each of its long waits (--stats): the
# pump-on wait, the converters' and the supplies' settling, the converters'
# data ready, the on-chip ADC and the wait before hibernating; the tick
# interrupts a handful of times. A keystroke in the pump-on wait is still
# heard ("Sampling, please wait..." in verbose output), and a converter that
# never signals ends each of its waits at the time it always did.
#   deep_sleep.sh SIM
set -euo pipefail
source "$(dirname "$0")/board.sh"
sim=$1
scratch_board "$sim"

cat >"$work/key.scn" <<'SCN'
setting output 2
expect "Press enter to bring up main menu" within 2s
send "\r"
expect "Enter Selection: "
send "2\r"
expect "Starting deployment..."
expect "\r\n\r\nSleeping until 03/15/26 12:00:" within 2s
idle 6s
send "x"
expect "\r\nSampling, please wait..." within 1s
expect "#0000000\t03/15/2026 12:00:1" within 30s
expect "Sleeping until 03/15/26 12:10:00" within 5s
idle 2s
SCN
"$sim" --board "$board" --set-clock "2026-03-15 12:00:00" --stats "$work/key.json" --console-log "$work/key.log" \
    --script "$work/key.scn" >/dev/null

scratch=$work/board2
new_board "$sim" "$scratch"
cat >"$work/silent.scn" <<'SCN'
fault adc-iso no-drdy
expect "Press enter to bring up main menu" within 2s
send "\r"
expect "Enter Selection: "
send "2\r"
expect "Starting deployment..."
expect "#0000000\t03/15/2026 12:00:1" within 60s
SCN
"$sim" --board "$scratch" --set-clock "2026-03-15 12:00:00" --stats "$work/silent.json" \
    --console-log "$work/silent.log" --script "$work/silent.scn" >/dev/null

/usr/bin/python3 - "$work/key.json" "$work/silent.json" "$work/silent.log" "$work/key.log" <<'PY'
import json, sys
key, silent = (json.load(open(f)) for f in sys.argv[1:3])
failed = []
def check(what, ok, got):
    if not ok:
        failed.append(f"{what}: {got}")

# The times the console shows, to the microsecond, are those of the core
# that never slept deep: the keystroke's answer at the end of its 100 ms
# step, the record, the schedule.
log = [l.split() for l in open(sys.argv[4])]
out = bytes(int(b, 16) for t, d, b in log if d == "out")
times = [float(t) for t, d, b in log if d == "out"]
for text, at in ((b"Sampling, please wait...", 6.401127), (b"#0000000", 16.303354),
                 (b"Sleeping until 03/15/26 12:10:00", 16.321163)):
    i = out.find(text)
    check(f"{text.decode()} at {at} s", i >= 0 and round(times[i], 6) == at, times[i] if i >= 0 else None)

# Each wait kind: the phase it lies in is slept deep but for its wake-ups.
phases = key["sample_awake_phases"]["phases"]
for wait, phase in (("pump-on wait", "pump"), ("converter settling", "converter_power_up"),
                    ("supply settling and on-chip ADC", "housekeeping"), ("data ready", "readings"),
                    ("wait before hibernating", "hibernate_wait")):
    total, _, _, deep = phases[phase]
    check(f"{wait} ({phase}) deep", total > 0 and deep > 0.99 * total, phases[phase])
# What ends the deep sleeps: timer 0, the data-ready edges, the ADC's
# sequence end; the tick's interrupt is off meanwhile.
ints = key["interrupts"]
deep_wakes, taken = ints["deep_wake_events_per_sample"], ints["taken_per_sample"]
check("data-ready edges in deep sleep", deep_wakes["gpio"] >= 60, deep_wakes)
check("ADC sequence end in deep sleep", deep_wakes["adc0"] == 1, deep_wakes)
check("timer 0 in deep sleep", deep_wakes["timer0"] >= 100, deep_wakes)
check("tick interrupts a sample", taken["tick"] <= 10, taken)
# The converter that never signals: each wait ends on its tick, as before
# the core slept deep (the times today's build gives, to the microsecond).
log = [l.split() for l in open(sys.argv[3])]
starts = [float(t) for i, (t, d, b) in enumerate(log)
          if d == "out" and b == "41" and (i == 0 or log[i - 1][2] == "0a")]
expected = [13.860591 + 1.01 * k for k in range(9)]
check("silent converter's waits end", [round(t, 6) for t in starts[-9:]] == [round(t, 6) for t in expected],
      starts[-9:])
record = [float(t) for t, d, b in log if d == "out" and b == "23"]
check("silent converter's record", record[:1] == [21.945723], record[:1])
total, _, _, deep = silent["sample_awake_phases"]["phases"]["readings"]
check("silent converter's waits deep", deep > 0.98 * total, (total, deep))
if failed:
    sys.exit("\n".join(failed))
print("deep sleep ok:", {p: phases[p][3] for p in ("pump", "readings")}, deep_wakes["gpio"], taken["tick"])
PY
