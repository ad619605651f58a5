#!/bin/bash
# A timed deployment whose every sleep fails, the EEPROM refusing to store
# the record or the hibernation module ignoring the request:
#   sleep_failure.sh SIM eeprom|hibernation
# The deployment is never started again: one header block, records numbered
# on from 0 at the times the schedule gives, a keystroke between samples
# still answered by polled command mode, and one error log entry per
# attempt to sleep.
set -euo pipefail
source "$(dirname "$0")/../scenarios/board.sh"
sim=$1
fault=$2
scratch_board "$sim"
case $fault in
eeprom) fault_line="eeprom-fault program" message="Error storing system data." ;;
hibernation) fault_line="hibernation refuse" message="Hybernation error." ;;
*) echo "usage: $0 SIM eeprom|hibernation"; exit 2 ;;
esac

cat >"$work/failing.scn" <<SCN
setting sampling_period 60
expect "Press enter to bring up main menu" within 2s
$fault_line
send "\r"
expect "Enter Selection: "
send "2\r"
expect "Starting deployment..." within 5s
idle 330s
send "x"
idle 2s
send "gh\r"
expect "gh\r\n\rSample Num\t" within 2s
idle 5m
SCN
"$sim" --board "$board" --set-clock "2026-03-15 12:00:00" --script "$work/failing.scn" >"$work/console.txt"

export MTOOLS_SKIP_CHECK=1
mtype -i "$board/sdcard.img" ::DATA.TXT >"$work/data.txt"
mtype -i "$board/sdcard.img" ::ERROR.TXT >"$work/error.txt"
fail() { echo "FAIL ($fault): $*"; exit 1; }
epoch() { date -u -d "$1" +%s; }

[ "$(grep -c '^"Current time"' "$work/data.txt")" -eq 1 ] || fail "the deployment was started again"
[ "$(grep -c 'Deployment Settings' "$work/console.txt")" -eq 1 ] || fail "settings printed again"
start_text=$(sed -n '1s/^"Current time"\t//p' "$work/data.txt")
start=$(epoch "${start_text//\//-}")

# Records numbered from 0, each taken the pump-on time (10 s) after its
# scheduled time: the first 2 s after the start, then start + k periods.
mapfile -t records < <(grep '^#' "$work/data.txt" | cut -f1,2)
n=${#records[@]}
[ "$n" -eq 11 ] || fail "$n records in 10.5 minutes at a 60 s period"
for ((k = 0; k < n; k++)); do
    number=${records[$k]%%$'\t'*}
    [ "$number" = "$(printf '#%07d' "$k")" ] || fail "record $k is numbered $number"
    t=${records[$k]#*$'\t'}
    d=${t%% *}
    got=$(epoch "${d:6:4}-${d:0:2}-${d:3:2} ${t#* }")
    due=$((k == 0 ? start + 2 : start + 60 * k))
    [ "$got" -ge $((due + 10)) ] && [ "$got" -le $((due + 11)) ] ||
        fail "record $k taken at $t, due at $(date -u -d @"$due" '+%F %T') plus 10 s"
done

# One entry per attempt to sleep: after the start, after each sample and
# after the command.
entries=$(grep -c " $message\$" "$work/error.txt" || true)
[ "$entries" -eq $((n + 2)) ] || fail "$entries error log entries for $((n + 2)) attempts to sleep"
[ "$(grep -c . "$work/error.txt")" -eq "$entries" ] || fail "other error log entries"
echo "ok ($fault): $n records, $(stat -c %s "$board/sdcard.img" >/dev/null; mdir -i "$board/sdcard.img" :: | grep -E 'DATA|ERROR' | tr -s ' ' | tr '\n' ' ')"
