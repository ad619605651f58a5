#!/bin/bash
# Runs one console scenario on a fresh simulated board.
#   run_scenario.sh SIM SCENARIO
# Header lines of the scenario set up the board before it runs:
#   # sim-options: OPTIONS        extra corvanel-sim options (shell words)
#   # eeprom-u32: OFFSET VALUE    a 32-bit field of the stored configuration record
#   # eeprom-u8: OFFSET VALUE     an 8-bit field of it
# and lines checked after it ran, against the stored record (eeprom.bin):
#   # expect-setting: NAME VALUE [TOLERANCE]
set -euo pipefail
source "$(dirname "$0")/board.sh"
sim=$1
scn=$2
board=$(mktemp -d)
trap 'rm -rf "$board"' EXIT

opts=$(sed -n 's/^# sim-options: //p' "$scn")
patches=$(grep -E '^# eeprom-u(8|32): ' "$scn" || true)
if [ -n "$patches" ]; then
    # Create the board with its factory record, then change the fields.
    new_board "$sim" "$board"
    while read -r _ kind offset value; do
        eeprom_set "$board" "${kind//[eprom:-]/}" "$offset" "$value"
    done <<<"$patches"
fi
eval "\"$sim\" --board \"$board\" $opts --script \"$scn\""
mapfile -t expected < <(sed -n 's/^# expect-setting: //p' "$scn")
if [ ${#expected[@]} -gt 0 ]; then
    /usr/bin/python3 "$(dirname "$0")/expect_settings.py" "$board/eeprom.bin" "${expected[@]}"
fi
