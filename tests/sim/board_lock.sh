#!/bin/bash
# One simulator per board: a second one on the same board directory refuses
# to start and names the process that holds it; once that one has ended the
# board is free again. A board path that is a file is refused as such, and so
# are an empty or malformed hibernate.txt (with its line) and an eeprom.bin
# of the wrong size, never silently reset.
set -euo pipefail
source "$(dirname "$0")/../scenarios/board.sh"
sim=$1
scratch_board "$sim"
fail() { echo "FAIL: $*"; exit 1; }

"$sim" --board "$board" --pty >/dev/null 2>&1 </dev/null &
first=$!
for ((i = 0; i < 50; i++)); do
    [ "$(cat "$board/lock" 2>/dev/null)" = "$first" ] && break
    sleep 0.1
done
status=0
"$sim" --board "$board" --script /dev/null >/dev/null 2>"$work/second.err" || status=$?
kill -TERM $first
wait $first || true
[ "$status" -eq 2 ] || fail "a second simulator on the board exited with $status"
grep -q "in use by another simulator (process $first)" "$work/second.err" || fail "$(cat "$work/second.err")"
"$sim" --board "$board" --script /dev/null >/dev/null || fail "the board stays locked after its simulator ended"

touch "$work/plain"
status=0
"$sim" --board "$work/plain" --script /dev/null >/dev/null 2>"$work/file.err" || status=$?
[ "$status" -eq 2 ] && grep -q "is not a directory" "$work/file.err" || fail "board path that is a file: $(cat "$work/file.err")"
refused() {  # refused TEXT: the simulator will not start on the board and says TEXT
    local status=0
    "$sim" --board "$board" --script /dev/null >/dev/null 2>"$work/refused.err" || status=$?
    [ "$status" -eq 2 ] && grep -qF "$1" "$work/refused.err" || fail "expected '$1', got status $status: $(cat "$work/refused.err")"
}
cp "$board/hibernate.txt" "$work/hibernate.good"
: >"$board/hibernate.txt"
refused "hibernate.txt is empty"
printf 'rtc 3976214490\nmatch 12x\n' >"$board/hibernate.txt"
refused "hibernate.txt line 2: not a saved hibernation state"
cp "$work/hibernate.good" "$board/hibernate.txt"
head -c 100 "$board/eeprom.bin" >"$work/short.bin" && cp "$work/short.bin" "$board/eeprom.bin"
refused "eeprom.bin is 100 bytes, not 2048"
echo "ok"
