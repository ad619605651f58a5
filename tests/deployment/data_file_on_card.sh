#!/bin/bash
# A data file name that the card holds as a directory (LOGS.TXT) or as a
# read-only file (RO.TXT), which no start can write. Each case begins with
# one of them stored as the data file name: the file name menu refuses both
# at once and asks again; the main menu's "2" says why it does not start and
# goes back to the main menu, neither trying nor sleeping; left alone, the
# menu's countdown starts the deployment unattended, which fails, is logged
# in ERROR.TXT and is tried again after a hibernation, as any failed start.
#   data_file_on_card.sh SIM
set -euo pipefail
source "$(dirname "$0")/../scenarios/board.sh"
sim=$1
export MTOOLS_SKIP_CHECK=1
fail() { echo "FAIL ($case): $*"; exit 1; }
count() { grep -cF -- "$1" "$work/console.txt" || true; }

# stored name | what the card holds under it
cases=(
    "LOGS.TXT|is a directory on the card"
    "RO.TXT|is a read-only file on the card"
)
for c in "${cases[@]}"; do
    IFS='|' read -r case what <<<"$c"
    scratch_board "$sim"
    img=$board/sdcard.img
    printf 'kept\n' >"$work/ro.txt"
    mmd -i "$img" ::LOGS.TXT
    mcopy -i "$img" "$work/ro.txt" ::RO.TXT
    mattrib -i "$img" +r ::RO.TXT
    refused="Deployment not started: $case $what. Change the file name (1 Configure, 2 Change File Name)."
    cat >"$work/run.scn" <<SCN
setting fileName "$case"
expect "Press enter to bring up main menu" within 3s
send "\r"
expect "Enter Selection: "
send "1\r"
expect "Enter Selection [9]: "
send "2\r"
expect "Enter data file name (no spaces, 8 characters before .txt or .xls) [$case]: "
send "logs.txt\r"
expect "\r\nFile name refused: a directory on the card has that name\r\n"
expect "[$case]: "
send "Ro.Txt\r"
expect "\r\nFile name refused: a read-only file on the card has that name\r\n"
expect "[$case]: "
send "\r"
expect "Enter user initials [OPS]: "
send "\r"
expect "Enter Selection [9]: "
send "9\r"
expect "System data stored."
expect "Press enter to bring up main menu"
send "\r"
expect "Enter Selection: "
send "2\r"
expect "\r\n$refused\r\n" within 2s
expect "\r\n*****Press enter to bring up main menu*****\r\n" within 1s
idle 20s
send "\r"
expect "Enter Selection: " within 1s
expect "Deployment Settings" within 31s
expect "f_open error: FR_DENIED" within 3s
expect "Deployment not started: next attempt at 03/15/26 12:1" within 3s
expect "Sleeping...hit any key to wake" within 3s
expect "f_open error: FR_DENIED" within 11m
expect "Sleeping...hit any key to wake" within 5s
SCN
    "$sim" --board "$board" --set-clock "2026-03-15 12:00:00" --script "$work/run.scn" --trace \
        >"$work/console.txt" 2>"$work/trace.txt" || { tail -c 3000 "$work/console.txt"; fail "scenario"; }
    # The operator's "2" tried nothing: only the two unattended attempts
    # opened the file, each reported and logged, with one wake-up between.
    [ "$(count "$refused")" -eq 1 ] || fail "'2' reported $(count "$refused") times"
    [ "$(count "Deployment Settings")" -eq 2 ] || fail "$(count "Deployment Settings") attempts"
    [ "$(count "f_open error: FR_DENIED")" -eq 2 ] || fail "$(count "f_open error: FR_DENIED") open errors"
    [ "$(count "Deployment not started: next attempt at")" -eq 2 ] || fail "unattended failures"
    [ "$(grep -c 'wake by RTC match' "$work/trace.txt")" -eq 1 ] || fail "not woken for the second attempt"
    log=$(mtype -i "$img" ::ERROR.TXT)
    [ "$(grep -c ' Deployment not started\.$' <<<"$log")" -eq 2 ] || fail "ERROR.TXT: $log"
    [ "$(mtype -i "$img" ::RO.TXT)" = kept ] || fail "RO.TXT changed"
    mdir -i "$img" ::LOGS.TXT >/dev/null || fail "LOGS.TXT is no directory now"
    fsck.fat -n "$img" >/dev/null || fail "fsck.fat -n"
    echo "ok: $case refused"
    [ -n "${KEEP:-}" ] || rm -rf "$work"
done
