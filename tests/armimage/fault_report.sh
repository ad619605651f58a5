#!/bin/bash
# A CPU fault in the image stops the run and fails the scenario, naming the
# fault, the code that made it and the register file.
#   fault_report.sh SIM FAULT_IMAGE ACCESS [REPORT]
# ACCESS: how the fault names the access; REPORT: a line the board printed
# before it.
set -euo pipefail
access=$3
report=${4:-}
set -- "$1" "$2"
source "$(dirname "$0")/image.sh"
echo 'expect "never printed" within 10s' >"$work/wait.scn"
status=0
"$sim" --board "$work/board" --image "$image" --script "$work/wait.scn" >/dev/null 2>"$work/err" || status=$?
cat "$work/err"
fail() { echo "FAIL: $*"; exit 1; }
[ "$status" -eq 1 ] || fail "exit status $status, expected 1"
grep -q "CPU fault" "$work/err" || fail "no CPU fault reported"
grep -qF "$access" "$work/err" || fail "the access is not named"
[ -z "$report" ] || grep -qF "$report" "$work/err" || fail "the board did not report: $report"
grep -q "(reset)" "$work/err" || fail "the code is not named by its symbol"
grep -Eq "r7 +0x0000002A" "$work/err" || fail "no register file"
echo "fault reported"
