#!/bin/bash
# Runs one console scenario on a fresh simulated board.
#   run_scenario.sh SIM SCENARIO
# Header lines of the scenario set up the board before it runs:
#   # sim-options: OPTIONS        extra corvanel-sim options (shell words)
#   # eeprom-u32: OFFSET VALUE    a 32-bit field of the stored configuration record
#   # eeprom-u8: OFFSET VALUE     an 8-bit field of it
set -euo pipefail
sim=$1
scn=$2
board=$(mktemp -d)
trap 'rm -rf "$board"' EXIT

opts=$(sed -n 's/^# sim-options: //p' "$scn")
patches=$(grep -E '^# eeprom-u(8|32): ' "$scn" || true)
if [ -n "$patches" ]; then
    # Create the board with its factory record, then change the fields.
    "$sim" --board "$board" --script /dev/null >/dev/null
    while read -r _ kind offset value; do
        bytes=4
        [ "$kind" = "eeprom-u8:" ] && bytes=1
        hex=""
        for ((i = 0; i < bytes; i++)); do
            hex+=$(printf '\\x%02x' $(((value >> (8 * i)) & 0xFF)))
        done
        printf "$hex" | dd of="$board/eeprom.bin" bs=1 seek=$((1024 + offset)) conv=notrunc status=none
    done <<<"$patches"
fi
eval "\"$sim\" --board \"$board\" $opts --script \"$scn\""
