#!/bin/bash
# Polled command mode during a timed deployment: "sl" right after the start
# (two samples, the first printed; the card's snapshot of an earlier
# deployment is not sent), "sl" again (the previous "sl" sample),
# "gh", a command sent before the unit is up (lost), "ts", "dump", an invalid
# line, "stop" and the redeploy 30 s later with a second header block in the
# same data file; normal output mode prints no prompts or sleep messages.
set -euo pipefail
source "$(dirname "$0")/../scenarios/board.sh"
sim=$1
scratch_board "$sim"
printf '#0000042\t03/14/2026 11:00:00\tan earlier deployment\n' >"$work/old.txt"
MTOOLS_SKIP_CHECK=1 mcopy -i "$board/sdcard.img" "$work/old.txt" ::SNAPSHOT.TXT

cat >"$work/polled.scn" <<'SCN'
setting pumpon_time 0
expect "Press enter to bring up main menu" within 2s
send "\r"
expect "Enter Selection: "
send "2\r"
expect "Starting deployment..." within 5s
expect "#0000000\t03/15/2026 12:00:0" within 10s
idle 1m
# "sl" right after the start: one sample printed, a second one kept.
send "x"
idle 2s
send "sl\r"
expect "sl\r\n\r#0000001\t" within 10s
idle 1m
send "x"
idle 2s
send "sl\r"
expect "sl\r\n\r#0000002\t" within 5s
idle 1m
send "x"
idle 2s
send "gh\r"
expect "gh\r\n\rSample Num\tMM/DD/YYYY HH:MM:SS\tBattery Volt\t" within 2s
expect "Calc Temperature\tEstimated pH\r\r\n"
idle 1m
# A command typed while the unit is still starting is discarded; the
# exchange times out and the unit sleeps again.
send "x"
send "ts\r"
idle 30s
send "x"
idle 2s
send "ts\r"
expect "ts\r\n\r#0000004\t" within 10s
idle 1m
send "x"
idle 2s
send "nonsense\r"
# each exchange starts by discarding what came before it
idle 1s
send "dump\r"
expect "dump\r\n\r\r\n\r\nCOMMAND\r\nnow " within 2s
expect ", sampling period 600\r\n"
send "stop\r"
expect "*****Press enter to bring up main menu*****" within 2s
expect "***************** Deployment Settings **************" within 32s
expect "Starting deployment..." within 5s
expect "#0000000\t" within 10s
SCN
"$sim" --board "$board" --set-clock "2026-03-15 12:00:00" --script "$work/polled.scn" >"$work/console.txt"

fail() { echo "FAIL: $*"; exit 1; }
for quiet in "Enter command" "Invalid command" "No command" "Sleeping until"; do
    ! grep -q "$quiet" "$work/console.txt" || fail "normal output mode printed '$quiet'"
done

export MTOOLS_SKIP_CHECK=1
mtype -i "$board/sdcard.img" ::DATA.TXT >"$work/data.txt"
[ "$(grep -c '^"Current time"' "$work/data.txt")" -eq 2 ] || fail "expected two header blocks"
mapfile -t numbers < <(grep -o '^#[0-9]*' "$work/data.txt")
expected=(\#0000000 \#0000001 \#0000002 \#0000003 \#0000004 \#0000000)
[ "${numbers[*]}" = "${expected[*]}" ] || fail "records ${numbers[*]}"
# The second block follows the first deployment's last record directly.
grep -B1 '^"Current time"' "$work/data.txt" | grep -q '^#0000004' || fail "second header placement"
fsck.fat -n "$board/sdcard.img" >/dev/null || fail "fsck.fat -n"
echo "ok"
