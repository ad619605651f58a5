#!/bin/bash
# A CPU fault in the image stops the run and fails the scenario, naming the
# fault, the code that made it and the register file.
#   fault_report.sh SIM FAULT_IMAGE
set -euo pipefail
source "$(dirname "$0")/image.sh"
echo 'expect "never printed" within 10s' >"$work/wait.scn"
status=0
"$sim" --board "$work/board" --image "$image" --script "$work/wait.scn" >/dev/null 2>"$work/err" || status=$?
cat "$work/err"
fail() { echo "FAIL: $*"; exit 1; }
[ "$status" -eq 1 ] || fail "exit status $status, expected 1"
grep -q "CPU fault" "$work/err" || fail "no CPU fault reported"
grep -q "read of 0x40000000, which no model claims" "$work/err" || fail "the access is not named"
grep -q "(reset)" "$work/err" || fail "the code is not named by its symbol"
grep -Eq "r7 +0x0000002A" "$work/err" || fail "no register file"
echo "fault reported"
