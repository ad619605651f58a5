#!/bin/bash
# Runs one scenario on the host build and on the ARM image, each on a fresh
# board with the same settings and a sensor world without noise; both runs
# must pass, and the records on their cards must agree field for field
# (time stamps within a second).
#   compare_runs.sh SIM IMAGE SCENARIO
set -euo pipefail
here=$(dirname "$0")
source "$here/../scenarios/board.sh"
source "$here/image.sh"
opts=$(sed -n 's/^# sim-options: //p' "$scn")
for mode in host arm; do
    board=$work/$mode
    new_board "$sim" "$board"
    sed -i 's/noise [0-9.e+-]*//' "$board/world.txt"
    image_opt=""
    [ $mode = arm ] && image_opt="--image \"$image\""
    if ! eval "\"$sim\" --board \"$board\" $image_opt $opts --script \"$scn\" --stats \"$work/$mode.json\"" \
        >"$work/$mode.txt" 2>"$work/$mode.err"; then
        echo "FAIL: the scenario failed on the $mode build"
        cat "$work/$mode.err"
        exit 1
    fi
    MTOOLS_SKIP_CHECK=1 mtype -i "$board/sdcard.img" ::DATA.TXT >"$work/$mode.data"
done
/usr/bin/python3 "$here/compare_records.py" "$work/host.data" "$work/arm.data"
grep '"cpu"' "$work/arm.json" || true
# The core sleeps through its waits (the pump-on time, the conversions, the
# delays): a scheduled sample's cycles are nearly all asleep.
/usr/bin/python3 - "$work/arm.json" <<'PY'
import json, sys
cpu = json.load(open(sys.argv[1]))["cpu"]
awake, asleep = cpu["awake_cycles_per_rtc_wake"], cpu["asleep_cycles_per_rtc_wake"]
if cpu["rtc_wake_boots"] == 0 or awake * 20 > asleep:
    sys.exit("FAIL: %d cycles awake and %d asleep per scheduled sample" % (awake, asleep))
PY
