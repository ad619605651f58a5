#!/bin/bash
# Runs one console scenario on a fresh simulated board.
#   run_scenario.sh SIM SCENARIO
# A header line of the scenario gives the simulator options:
#   # sim-options: OPTIONS        extra corvanel-sim options (shell words)
# and lines checked after it ran, against the stored record (eeprom.bin):
#   # expect-setting: NAME VALUE [TOLERANCE]
# With KEEP_BOARD=DIR the board is made in DIR and kept.
set -euo pipefail
sim=$1
scn=$2
if [ -n "${KEEP_BOARD:-}" ]; then
    board=$KEEP_BOARD
else
    board=$(mktemp -d)
    trap 'rm -rf "$board"' EXIT
fi

opts=$(sed -n 's/^# sim-options: //p' "$scn")
eval "\"$sim\" --board \"$board\" $opts --script \"$scn\""
mapfile -t expected < <(sed -n 's/^# expect-setting: //p' "$scn")
if [ ${#expected[@]} -gt 0 ]; then
    /usr/bin/python3 "$(dirname "$0")/expect_settings.py" "$board/eeprom.bin" "${expected[@]}"
fi
