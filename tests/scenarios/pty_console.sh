#!/bin/bash
# The console on a pseudo-terminal: a program attached to the printed path
# gets the banner and, after Enter, the main menu.
set -euo pipefail
sim=$1
dir=$(mktemp -d)
"$sim" --board "$dir/board" --pty >"$dir/out" 2>&1 &
pid=$!
# The simulator saves its board files as it exits: wait for it before the
# directory goes.
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true; rm -rf "$dir"' EXIT
for _ in $(seq 1200); do
    grep -q "console on" "$dir/out" && break
    sleep 0.1
done
pts=$(sed -n 's/^corvanel-sim: console on //p' "$dir/out")
[ -c "$pts" ] || { echo "no pseudo-terminal path printed"; cat "$dir/out"; exit 1; }
stty -F "$pts" raw -echo
exec 3<>"$pts"
cat <&3 >"$dir/console" &
reader=$!
# Enter once the banner is shown, then wait for the menu (bounded only
# against a hang).
for _ in $(seq 1200); do
    grep -q "Press enter to bring up main menu" "$dir/console" && break
    sleep 0.1
done
printf '\r' >&3
for _ in $(seq 1200); do
    grep -q "Enter Selection: " "$dir/console" && break
    sleep 0.1
done
kill $reader 2>/dev/null || true
grep -q "Press enter to bring up main menu" "$dir/console"
grep -q "Main Menu--Quillon/ORVIK" "$dir/console"
echo "pty console ok: $pts"
