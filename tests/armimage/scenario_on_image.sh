#!/bin/bash
# Runs a console scenario on the host build and on the ARM image, each on a
# fresh board: both must pass (with the scenario's expected settings), and
# what they leave behind must agree: the EEPROM byte for byte, the records
# on the card field for field (time stamps within a second).
#   scenario_on_image.sh SIM IMAGE SCENARIO
set -euo pipefail
here=$(dirname "$0")
source "$here/../scenarios/board.sh"
source "$here/image.sh"
printf '#!/bin/sh\nexec "%s" --image "%s" "$@"\n' "$sim" "$image" >"$work/arm-sim"
chmod +x "$work/arm-sim"
# A sensor world without noise on both, so that the readings agree too.
for mode in host arm; do
    new_board "$sim" "$work/$mode"
    sed -i 's/noise [0-9.e+-]*//' "$work/$mode/world.txt"
done
for mode in host arm; do
    run=$sim
    [ $mode = arm ] && run=$work/arm-sim
    if ! KEEP_BOARD="$work/$mode" "$here/../scenarios/run_scenario.sh" "$run" "$scn" >"$work/$mode.txt" 2>&1; then
        echo "FAIL: the scenario failed on the $mode build"
        cat "$work/$mode.txt"
        exit 1
    fi
done
if ! cmp "$work/host/eeprom.bin" "$work/arm/eeprom.bin"; then
    echo "FAIL: the EEPROM differs (offset, host byte, image byte, octal):"
    cmp -l "$work/host/eeprom.bin" "$work/arm/eeprom.bin" | head -20
    exit 1
fi
for mode in host arm; do
    MTOOLS_SKIP_CHECK=1 mtype -i "$work/$mode/sdcard.img" ::DATA.TXT >"$work/$mode.data" 2>/dev/null || true
done
if grep -qaE '^#?[0-9]{7}'$'\t' "$work/host.data" "$work/arm.data"; then
    /usr/bin/python3 "$here/compare_records.py" "$work/host.data" "$work/arm.data"
fi
echo "the same on the ARM image"
