#!/bin/bash
# --stop-at T ends a run after T of simulated time with status 0 and the
# board files written, in a scenario (cut short) and in an interactive run;
# the clock saved is T after the start.
set -euo pipefail
source "$(dirname "$0")/../scenarios/board.sh"
sim=$1
scratch_board "$sim"
fail() { echo "FAIL: $*"; exit 1; }
rtc_of() { echo $(($(date -u -d "$1" +%s) + 2208988800)); }  # the RTC counts from 1900

printf 'expect "Starting deployment..." within 40s\nidle 10h\n' >"$work/long.scn"
"$sim" --board "$board" --set-clock "2024-05-01 00:00:00" --stop-at 90m --script "$work/long.scn" \
    >"$work/console.txt" || fail "scenario with --stop-at: status $?"
rtc=$(sed -n 's/^rtc //p' "$board/hibernate.txt")
[ "$rtc" -eq "$(rtc_of "2024-05-01 01:30:00")" ] || fail "clock saved $rtc, not 01:30:00"
[ "$(grep -c '^#' "$work/console.txt")" -eq 9 ] || fail "records in 90 minutes: $(grep -c '^#' "$work/console.txt")"
MTOOLS_SKIP_CHECK=1 mtype -i "$board/sdcard.img" ::DATA.TXT | grep -q '^#0000008' || fail "data file"

# Interactive, at a thousand times real time: ends by itself (never waiting for a terminal).
status=0
timeout 600 "$sim" --board "$board" --pty --speed 1000 --stop-at 1h --set-clock "2024-06-01 00:00:00" \
    </dev/null >"$work/pty.txt" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "interactive run with --stop-at: status $status: $(cat "$work/pty.txt")"
rtc=$(sed -n 's/^rtc //p' "$board/hibernate.txt")
[ "$rtc" -ge "$(rtc_of "2024-06-01 01:00:00")" ] && [ "$rtc" -le "$(rtc_of "2024-06-01 01:00:01")" ] ||
    fail "clock saved $rtc after the interactive run"
echo ok
