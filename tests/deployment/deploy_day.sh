#!/bin/bash
# A timed deployment at a 600 s period, started at an awkward time by the
# main menu's countdown (30 s after the clock given):
#   deploy_day.sh SIM aligned|fixed [CLOCK [HOURS [STRAY]]]
# (default: one day from 2026-03-15 13:59:27). STRAY puts input that never
# makes a line before the countdown ends: `x` (a stray byte) or `lf` (an
# operator whose terminal ends lines with a line feed alone, typing Enter and
# then 2 and Enter); the countdown starts again once the line has waited the
# configuration menus' 300 s, and the unit deploys, then hibernates between
# samples. Checks every wake-up against
# the schedule, the data file's header block and records (read back with
# mtools), each record's number and time, and the card image with fsck.fat.
# Across the RTC's wrap (2036-02-07 06:28:15) the schedule goes on in true
# time; a wake-up due at the wrap itself, count 0, comes one second later.
set -euo pipefail
source "$(dirname "$0")/../scenarios/board.sh"
sim=$1
mode=$2
clock=${3:-2026-03-15 13:59:27}
hours=${4:-24}
stray=${5:-}
scratch_board "$sim"

{
if [ "$mode" = aligned ]; then echo "setting sample_aligned 1"; fi
case "$stray" in
"") echo 'expect "Starting deployment..." within 40s' ;;
x | lf)
    echo 'expect "Press enter to bring up main menu" within 2s'
    echo 'idle 10s'
    if [ "$stray" = x ]; then echo 'send "x"'; else echo 'send "\n"' && echo 'idle 5s' && echo 'send "2\n"'; fi
    echo 'expect "Starting deployment..." within 400s'
    ;;
*) echo "deploy_day.sh: STRAY is x or lf" >&2; exit 2 ;;
esac
echo "idle ${hours}h"
} >"$work/day.scn"
"$sim" --board "$board" --set-clock "$clock" --script "$work/day.scn" --trace --stats "$work/stats.json" \
    >"$work/console.txt" 2>"$work/trace.txt"

export MTOOLS_SKIP_CHECK=1
mtype -i "$board/sdcard.img" ::DATA.TXT >"$work/data.txt"
fail() { echo "FAIL: $*"; exit 1; }
epoch() { date -u -d "$1" +%s; }

# The header block: starts with the start time, and the first sample is due two seconds later.
start_text=$(sed -n '1s/^"Current time"\t//p' "$work/data.txt")
[ -n "$start_text" ] || fail "data file does not start with the Current time line"
start=$(epoch "${start_text//\//-}")
if [ -n "$stray" ]; then
    # Not while the line could still be finished (300 s after its last
    # byte, at 10 or 15 s), then after the countdown's 30 s.
    late=$((start - $(epoch "$clock")))
    [ "$late" -ge 330 ] && [ "$late" -le 350 ] || fail "deployed $late s after power-up"
fi
first_text=$(sed -n '2s/^"First sample"\t//p' "$work/data.txt")
[ "$(epoch "${first_text//\//-}")" -eq $((start + 2)) ] || fail "First sample line: $first_text"
grep -q $'^"Sampling period (s)"\t600$' "$work/data.txt" || fail "sampling period line"
grep -q $'^"Deploy mode (pump on)"$' "$work/data.txt" || fail "mode line"
grep -q $'^"Sample #"\t"Sample Time"\t.*"Date"\t"Time"$' "$work/data.txt" || fail "column line"

# Every wake-up at the time the schedule gives, and every record present,
# in order, numbered from 0 and taken the pump-on time (10 s) after its
# wake-up (the run may end while the last sample is being taken). One pass
# over the trace and the data file (times are UTC).
if ! n=$(/usr/bin/python3 - "$work/trace.txt" "$work/data.txt" "$start" "$hours" "$mode" <<'PY'
import calendar, re, sys, time
trace, data, start, hours, mode = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
def epoch(text, fmt="%Y-%m-%d %H:%M:%S"):
    return calendar.timegm(time.strptime(text, fmt))
def show(t):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(t))
def fail(what):
    print("FAIL: " + what)
    sys.exit(1)
wrap = epoch("2036-02-07 06:28:16")
wakes = [m.group(1) for m in (re.match(r"^\[sim [0-9.]* \| RTC (.*)\] wake by RTC match$", l.rstrip("\n"))
                              for l in open(trace)) if m]
if len(wakes) < hours * 6:
    fail("only %d scheduled wake-ups in %d hours" % (len(wakes), hours))
expected = start + 2
for k, text in enumerate(wakes):
    if expected == wrap:
        expected = wrap + 1
    got = epoch(text)
    if got != expected:
        fail("wake-up %d at %s, expected %s" % (k, text, show(expected)))
    if mode == "aligned":
        # After each sample: the first hour + k periods slot not earlier than the end of the sample.
        expected = (got + 20) // 600 * 600 + 600
    else:
        expected = start + (k + 1) * 600
records = [l.rstrip("\n").split("\t")[:2] for l in open(data, encoding="latin-1") if l.startswith("#")]
n = len(records)
if n != len(wakes) and n != len(wakes) - 1:
    fail("%d records for %d wake-ups" % (n, len(wakes)))
for k, (number, t) in enumerate(records):
    if number != "#%07d" % k:
        fail("record %d is %s" % (k, number))
    taken = epoch(t, "%m/%d/%Y %H:%M:%S")
    wake = epoch(wakes[k])
    if not wake + 10 <= taken <= wake + 11:
        fail("record %d taken at %s, woken at %s" % (k, t, wakes[k]))
print(n)
print(len(wakes))
PY
); then
    echo "$n"
    exit 1
fi
n_wakes=${n#*$'\n'}
n=${n%%$'\n'*}
# The console echoed the same records.
[ "$(grep -c '^#[0-9]*' "$work/console.txt")" -eq "$n" ] || fail "console echo count"

fsck.fat -n "$board/sdcard.img" >"$work/fsck.txt" 2>&1 || { cat "$work/fsck.txt"; fail "fsck.fat -n"; }

# Hibernating between samples: one hibernation after each, and little awake
# time beyond the samples' (about 15 s each) and the wait before the start.
awake=$(sed -n 's/^  "seconds_awake": \([0-9.]*\),$/\1/p' "$work/stats.json")
[ -n "$awake" ] || fail "no seconds_awake in the statistics"
[ "$(grep -c '\] hibernate until ' "$work/trace.txt")" -ge $n_wakes ] || fail "not asleep between samples"
before=40
[ -z "$stray" ] || before=360
awk -v a="$awake" -v n="$n_wakes" -v b="$before" 'BEGIN { exit !(a < b + 16 * n) }' ||
    fail "$awake s awake for $n_wakes samples"
echo "ok: $n_wakes samples, $n records, $awake s awake, $mode schedule from $clock${stray:+, stray input $stray}"
