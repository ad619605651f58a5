#!/bin/bash
# At a wall-paced speed, simulated time follows the wall clock while the unit
# hibernates, and a key wakes it at the time it was pressed: after waiting W
# wall seconds at speed S in a deployment, the clock that "dump" reports has
# moved on by at least most of W * S since the deployment started (today's
# fault: the wake was stamped when hibernation began, and the clock lagged).
# Only a lower bound is checked, so a loaded machine cannot fail it.
set -euo pipefail
source "$(dirname "$0")/../scenarios/board.sh"
sim=$1
scratch_board "$sim"
speed=10
wait_s=6
"$sim" --board "$board" --pty --speed $speed --set-clock "2026-01-01 00:00:00" >"$work/out" 2>&1 </dev/null &
pid=$!
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; cat "$work/console" 2>/dev/null | tr -d '\r' | tail -20; exit 1; }
for _ in $(seq 1200); do
    grep -q "console on" "$work/out" && break
    sleep 0.1
done
pts=$(sed -n 's/^corvanel-sim: console on //p' "$work/out")
[ -c "$pts" ] || fail "no pseudo-terminal"
stty -F "$pts" raw -echo
exec 3<>"$pts"
cat <&3 >"$work/console" &
reader=$!
await() {  # await TEXT SECONDS
    for _ in $(seq $(($2 * 10))); do
        grep -q "$1" "$work/console" && return 0
        sleep 0.1
    done
    fail "no '$1' within $2 s"
}
# Every wait is for the console's own output, bounded only against a hang.
await "Press enter to bring up main menu" 120
printf '\r' >&3
await "Enter Selection: " 120
printf '2\r' >&3
await "#0000000" 120
sleep $wait_s  # the wall time whose simulated length is measured
printf 'x' >&3
# The key wakes the unit and is lost; "dump" is typed until the unit, up
# again, answers it (a line typed while it starts is discarded).
for _ in $(seq 600); do
    printf 'dump\r' >&3
    for _ in 1 2 3 4 5; do
        grep -q "sampling period" "$work/console" && break 2
        sleep 0.1
    done
done
await "sampling period" 1
kill $reader 2>/dev/null || true
start=$(tr -d '\r' <"$work/console" | sed -n 's/^#0000000\t\([0-9/]* [0-9:]*\).*/\1/p' | head -1)
now=$(tr -d '\r' <"$work/console" | sed -n 's/^now \([0-9]*\),.*/\1/p' | head -1)
[ -n "$start" ] && [ -n "$now" ] || fail "sample time '$start' or dump time '$now' missing"
t0=$(date -u -d "$start" +%s)
t1=$((now - 2208988800))  # the RTC counts seconds from 1900
[ $((t1 - t0)) -ge $((wait_s * speed * 3 / 4)) ] ||
    fail "the clock moved $((t1 - t0)) s in $wait_s wall seconds at speed $speed"
echo "ok: $((t1 - t0)) s of simulated time"
