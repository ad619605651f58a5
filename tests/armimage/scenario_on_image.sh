#!/bin/bash
# Runs a console scenario on the host build and on the ARM image, each on a
# fresh board: both must pass (with the scenario's expected settings). A
# second pair of runs in a sensor world without noise (a new board's noise
# is seeded afresh, and the records' lengths move the EEPROM's file
# pointers) must end alike, both passing or both failing at the same line
# (a check of a noisy value), and leave the same behind: the EEPROM byte for
# byte and the records on the card field for field (time stamps within a
# second).
#   scenario_on_image.sh SIM IMAGE SCENARIO
set -euo pipefail
here=$(dirname "$0")
source "$here/../scenarios/board.sh"
source "$here/image.sh"
opts=$(sed -n 's/^# sim-options: //p' "$scn")
blank=$(grep -o -- '--blank-eeprom' <<<"$opts" || true)
# Both runs of a pair start from the same time: the RTC of a new board is
# the wall clock's.
clock=()
grep -q -- '--set-clock' <<<"$opts" || clock=(--set-clock '"2026-03-15 12:00:00"')
printf '#!/bin/sh\nexec "%s" %s "$@"\n' "$sim" "${clock[*]}" >"$work/host-sim"
printf '#!/bin/sh\nexec "%s" --image "%s" %s "$@"\n' "$sim" "$image" "${clock[*]}" >"$work/arm-sim"
chmod +x "$work/host-sim" "$work/arm-sim"

# run_pair SUFFIX [quiet]: both builds on new boards $work/{host,arm}SUFFIX.
run_pair() {
    for mode in host arm; do
        board=$work/$mode$1
        "$sim" --board "$board" $blank --script /dev/null >/dev/null
        [ -n "${2:-}" ] && sed -i 's/noise [0-9.e+-]*//' "$board/world.txt"
        run=$work/$mode-sim
        status=0
        KEEP_BOARD="$board" "$here/../scenarios/run_scenario.sh" "$run" "$scn" >"$board.txt" 2>&1 || status=$?
        if [ -z "${2:-}" ] && [ $status -ne 0 ]; then
            echo "FAIL: the scenario failed on the $mode build"
            cat "$board.txt"
            exit 1
        fi
        grep -a "^scenario failed" "$board.txt" >"$board.failure" || true
        MTOOLS_SKIP_CHECK=1 mtype -i "$board/sdcard.img" ::DATA.TXT >"$board.data" 2>/dev/null || true
    done
}

run_pair ""
run_pair -quiet quiet
if ! cmp -s "$work/host-quiet.failure" "$work/arm-quiet.failure"; then
    echo "FAIL: without noise the runs end differently:"
    cat "$work/host-quiet.failure" "$work/arm-quiet.failure"
    exit 1
fi
if ! cmp "$work/host-quiet/eeprom.bin" "$work/arm-quiet/eeprom.bin"; then
    echo "FAIL: the EEPROM differs (offset, host byte, image byte, octal):"
    cmp -l "$work/host-quiet/eeprom.bin" "$work/arm-quiet/eeprom.bin" | head -20
    exit 1
fi
if grep -qaE '^#?[0-9]{7}'$'\t' "$work/host-quiet.data" "$work/arm-quiet.data"; then
    /usr/bin/python3 "$here/compare_records.py" "$work/host-quiet.data" "$work/arm-quiet.data"
fi
echo "the same on the ARM image"
