#!/bin/bash
# A unit updated in mid-deployment: its EEPROM as an earlier build left it
# (earlier_build_eeprom.bin: the settings record at 1024 with the deployment
# state inside and no check word, three samples into a 60 s deployment of
# CRUISE1.TXT) and its RTC with the next wake-up armed. The new build takes
# the image over at the wake-up, says so once, stores it with its check
# words, and the deployment goes on: the next samples on schedule, numbered
# on from the last, into the same file. Then the settings tool reads it as
# this build stored it.
#   earlier_image.sh SIM
set -euo pipefail
source "$(dirname "$0")/../scenarios/board.sh"
here=$(cd "$(dirname "$0")" && pwd)
sim=$1
export MTOOLS_SKIP_CHECK=1
fail() { echo "FAIL: $*"; exit 1; }

scratch_board "$sim"
cp "$here/earlier_build_eeprom.bin" "$board/eeprom.bin"
# 2026-03-15 12:03:00: the wake-up armed for then has just come (its match in the raw status).
printf 'rtc 3982564980\nctl 89\nmatch 3982564980\nim 0\nris 1\ntrim 32767\n' >"$board/hibernate.txt"
cat >"$work/on.scn" <<'SCN'
expect "EEPROM settings of an earlier build: checked, stored with a check word." within 40s
expect "#0000003\t03/15/2026 12:03:0" within 15s
expect "#0000004\t03/15/2026 12:04:0" within 70s
idle 10s
SCN
"$sim" --board "$board" --script "$work/on.scn" >"$work/console.txt" 2>"$work/err.txt" ||
    fail "the deployment did not go on: $(tail -c 600 "$work/console.txt")"
[ "$(grep -c 'earlier build' "$work/console.txt")" = 1 ] || fail "the take-over was not said exactly once"
grep -q 'Starting deployment' "$work/console.txt" && fail "a new deployment was started"
mtype -i "$board/sdcard.img" ::CRUISE1.TXT >"$work/data.txt" || fail "no CRUISE1.TXT on the card"
grep -q '^#0000003' "$work/data.txt" && grep -q '^#0000004' "$work/data.txt" || fail "records 3 and 4 not in CRUISE1.TXT"
settings=$(/usr/bin/python3 "$here/../../tools/corvanel-settings" read "$board/eeprom.bin")
grep -q '^# Stored with its check word' <<<"$settings" || fail "not stored with its check word: $settings"
grep -q '^sampling_period = 60$' <<<"$settings" || fail "the period changed"
grep -q '^fileName = "CRUISE1.TXT"$' <<<"$settings" || fail "the file name changed"
echo "ok: the earlier build's deployment went on (records 3 and 4), stored with check words"
