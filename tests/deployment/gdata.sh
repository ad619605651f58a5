#!/bin/bash
# "gdata" sends exactly the data file's bytes after the stored offset: the
# first sends every record since the start, a second one right after sends
# nothing, and one interrupted by a host byte stops at the end of the line
# it is in, the next continuing with the following line. Not a character is
# lost, even with a transfer many times the console's transmit buffer.
set -euo pipefail
source "$(dirname "$0")/../scenarios/board.sh"
sim=$1
scratch_board "$sim"

# Each transfer is followed by "gh", whose echo marks where it ended.
cat >"$work/gdata.scn" <<'SCN'
setting sampling_period 60
setting pumpon_time 0
expect "Press enter to bring up main menu" within 2s
send "\r"
expect "Enter Selection: "
send "2\r"
expect "Starting deployment..." within 5s
# wake-ups fall between the samples taken each minute
idle 2420s
send "x"
idle 2s
send "gdata\r"
idle 3s
send "gh\r"
expect "gh\r\n\rSample Num" within 5s
idle 2s
send "x"
idle 2s
send "gdata\r"
idle 1s
send "gh\r"
expect "gh\r\n\rSample Num" within 5s
idle 40m
send "x"
idle 2s
send "gdata\r"
idle 150ms
send "!"
idle 2s
send "gh\r"
expect "gh\r\n\rSample Num" within 5s
idle 2s
send "x"
idle 2s
send "gdata\r"
idle 3s
send "gh\r"
expect "gh\r\n\rSample Num" within 5s
SCN
"$sim" --board "$board" --set-clock "2026-03-15 12:00:00" --script "$work/gdata.scn" >"$work/console.txt"
export MTOOLS_SKIP_CHECK=1
mtype -i "$board/sdcard.img" ::DATA.TXT >"$work/data.txt"
python3 "$(dirname "$0")/check_gdata.py" "$work/console.txt" "$work/data.txt"
