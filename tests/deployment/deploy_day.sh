#!/bin/bash
# A timed deployment of one simulated day at a 600 s period, started at an
# awkward time by the main menu's countdown:
#   deploy_day.sh SIM aligned|fixed
# Checks every wake-up against the schedule, the data file's header block and
# records (read back with mtools) and the card image with fsck.fat.
set -euo pipefail
source "$(dirname "$0")/../scenarios/board.sh"
sim=$1
mode=$2
scratch_board "$sim"
[ "$mode" = aligned ] && eeprom_set "$board" u8 335 1

cat >"$work/day.scn" <<'SCN'
expect "Starting deployment..." within 40s
idle 24h
SCN
"$sim" --board "$board" --set-clock "2026-03-15 13:59:27" --script "$work/day.scn" --trace \
    >"$work/console.txt" 2>"$work/trace.txt"

export MTOOLS_SKIP_CHECK=1
mtype -i "$board/sdcard.img" ::DATA.TXT >"$work/data.txt"
fail() { echo "FAIL: $*"; exit 1; }
epoch() { date -u -d "$1" +%s; }

# The header block: starts with the start time, and the first sample is due two seconds later.
start_text=$(sed -n '1s/^"Current time"\t//p' "$work/data.txt")
[ -n "$start_text" ] || fail "data file does not start with the Current time line"
start=$(epoch "${start_text//\//-}")
first_text=$(sed -n '2s/^"First sample"\t//p' "$work/data.txt")
[ "$(epoch "${first_text//\//-}")" -eq $((start + 2)) ] || fail "First sample line: $first_text"
grep -q $'^"Sampling period (s)"\t600$' "$work/data.txt" || fail "sampling period line"
grep -q $'^"Deploy mode (pump on)"$' "$work/data.txt" || fail "mode line"
grep -q $'^"Sample #"\t"Sample Time"\t.*"Date"\t"Time"$' "$work/data.txt" || fail "column line"

# Every wake-up at the time the schedule gives.
mapfile -t wakes < <(sed -n 's/^\[sim [0-9.]* | RTC \(.*\)\] wake by RTC match$/\1/p' "$work/trace.txt")
[ ${#wakes[@]} -ge 144 ] || fail "only ${#wakes[@]} scheduled wake-ups in a day"
expected=$((start + 2))
for ((k = 0; k < ${#wakes[@]}; k++)); do
    got=$(epoch "${wakes[$k]}")
    [ "$got" -eq "$expected" ] || fail "wake-up $k at ${wakes[$k]}, expected $(date -u -d @"$expected" '+%F %T')"
    if [ "$mode" = aligned ]; then
        # After each sample: the first hour + k periods slot not earlier than the end of the sample.
        expected=$(((got + 20) / 600 * 600 + 600))
    else
        expected=$((start + (k + 1) * 600))
    fi
done

# Every record present, in order, numbered from 0.
mapfile -t numbers < <(grep -o '^#[0-9]*' "$work/data.txt")
# (the run may end while the last sample is being taken)
n=${#numbers[@]}
[ "$n" -eq ${#wakes[@]} ] || [ "$n" -eq $((${#wakes[@]} - 1)) ] || fail "$n records for ${#wakes[@]} wake-ups"
for ((k = 0; k < ${#numbers[@]}; k++)); do
    [ "${numbers[$k]}" = "$(printf '#%07d' "$k")" ] || fail "record $k is ${numbers[$k]}"
done
# The console echoed the same records.
[ "$(grep -c '^#[0-9]*' "$work/console.txt")" -eq "$n" ] || fail "console echo count"

fsck.fat -n "$board/sdcard.img" >"$work/fsck.txt" 2>&1 || { cat "$work/fsck.txt"; fail "fsck.fat -n"; }
echo "ok: ${#wakes[@]} samples, $mode schedule"
