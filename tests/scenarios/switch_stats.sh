#!/bin/bash
# --stats counts the switch-ons of the pump and the supplies and the seconds
# each was on, across menu exits and a power cycle (which cuts them all).
#   switch_stats.sh SIM
set -euo pipefail
source "$(dirname "$0")/board.sh"
sim=$1
scratch_board "$sim"
cat >"$work/stats.scn" <<'SCN'
expect "Press enter to bring up main menu" within 2s
send "\r"
expect "Enter Selection: "
send "3\r"
expect "Enter Selection: "
send "4\r"
expect "Is pump immersed in water? (Y/N) [N]? "
send "y\r"
expect "Pump on..."
idle 10s
send "4\r"
expect "Pump off"
send "5\r"
expect "AUX1 on..."
idle 20s
send "5\r"
expect "AUX1 off"
send "4\r"
expect "Is pump immersed in water? (Y/N) [N]? "
send "y\r"
expect "Pump on..."
send "5\r"
expect "AUX1 on..."
idle 5s
power-cycle
expect "Press enter to bring up main menu" within 2s
idle 100s
SCN
"$sim" --board "$board" --stats "$work/stats.json" --script "$work/stats.scn" >/dev/null
/usr/bin/python3 - "$work/stats.json" <<'PY'
import json, sys
s = json.load(open(sys.argv[1]))["switches"]
def check(name, ons, low, high):
    got = s[name]
    if got["on"] != ons or not (low <= got["seconds"] <= high):
        sys.exit(f"{name}: {got}, expected {ons} switch-ons and {low} to {high} s")
# Each on-time counts from the keystroke's processing to the next; a little
# over the idle time, never the 100 s after the power cycle.
check("pump", 2, 15.0, 17.0)
check("aux1", 2, 25.0, 27.0)
check("aux2", 0, 0.0, 0.0)
check("aux_supply", 0, 0.0, 0.0)
print("switch stats ok:", s["pump"], s["aux1"])
PY
