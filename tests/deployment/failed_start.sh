#!/bin/bash
# A deployment that cannot start, left alone for a day: the main menu's
# countdown tries once, and then the unit hibernates between attempts 600 s
# apart (the sampling period), each reported on the console and, where the
# card takes it, in ERROR.TXT; a missing or unformatted card is reported at
# start-up too. A bad file name forced into the EEPROM is replaced at load by
# the factory name, and the deployment runs. Then, by hand: the operator's own
# start fails at once back to the menu, a key during the sleep between
# attempts wakes into the menu, and the first attempt after a card is
# inserted starts the deployment.
#   failed_start.sh SIM
# KEEP=1 keeps the work directory; the --stats of each day are in it.
set -euo pipefail
source "$(dirname "$0")/../scenarios/board.sh"
sim=$1
export MTOOLS_SKIP_CHECK=1
fail() { echo "FAIL ($case): $*"; exit 1; }
count() { grep -cF -- "$1" "$work/console.txt" || true; }
stat() { /usr/bin/python3 -c "import json,sys; s=json.load(open(sys.argv[1])); print(eval(sys.argv[2]))" "$work/stats.json" "$1"; }

# case | extra options | start-up report | error of each attempt | attempts logged in ERROR.TXT
cases=(
    "no card|--no-card|f_mount error: FR_NOT_READY|f_open error: FR_NOT_READY|no"
    "unformatted card|--card-image \$work/blank.img|f_mount error: FR_NO_FILESYSTEM|f_open error: FR_NO_FILESYSTEM|no"
    "data file name is a directory on the card|||f_open error: FR_DENIED|yes"
    "bad file name stored|||EEPROM setting fileName out of range: factory value used.|"
)
for c in "${cases[@]}"; do
    IFS='|' read -r case options report error logged <<<"$c"
    scratch_board "$sim"
    printf 'expect "Press enter to bring up main menu" within 3s\nidle 24h\n' >"$work/day.scn"
    dd if=/dev/zero of="$work/blank.img" bs=1M count=1 status=none
    case $case in
    "data file name is a directory"*) mmd -i "$board/sdcard.img" ::DATA.TXT ;;
    "bad file name stored")
        # As an earlier build stored it: the record at 1024 and no check words.
        printf 'BAD*NAME.TXT\0' | dd of="$board/eeprom.bin" bs=1 seek=$((1024 + 36)) conv=notrunc status=none
        head -c 12 /dev/zero | tr '\0' '\377' | dd of="$board/eeprom.bin" bs=1 seek=$((1024 + 376)) conv=notrunc status=none
        head -c 388 /dev/zero | tr '\0' '\377' | dd of="$board/eeprom.bin" bs=1 seek=1536 conv=notrunc status=none ;;
    esac
    eval "\"$sim\" --board \"$board\" $options --set-clock \"2026-03-15 12:00:00\" --stats \"$work/stats.json\"" \
        "--script \"$work/day.scn\" --trace" >"$work/console.txt" 2>"$work/trace.txt"
    awake=$(stat "s['seconds_awake']")
    asleep=$(stat "s['seconds_hibernating']")
    if [ "$case" = "bad file name stored" ]; then
        # The factory name is used from the first boot on, and a day's deployment follows.
        [ "$(count "$error")" -ge 1 ] || fail "the stored name not reported"
        first=$(grep -n -m1 -F "$error" "$work/console.txt" | cut -d: -f1)
        [ "$first" -eq 1 ] || fail "'$error' not the first line"
        [ "$(count "Starting deployment...")" -eq 1 ] || fail "the deployment did not start at the first attempt"
        [ "$(count "Deployment not started")" -eq 0 ] || fail "a failed start"
        records=$(mtype -i "$board/sdcard.img" ::DATA.TXT | grep -c '^#' || true)
        [ "$records" -ge 143 ] || fail "$records records in DATA.TXT"
        [ "$(stat "s['boots']['wake_rtc']")" -ge 143 ] || fail "not woken for each sample"
        fsck.fat -n "$board/sdcard.img" >/dev/null || fail "fsck.fat -n"
        echo "ok: $case: $records records, ${awake} s awake, ${asleep} s hibernating"
        [ -n "${KEEP:-}" ] || rm -rf "$work"
        continue
    fi
    # Attempts at 12:00:30 and every 600 s after: 144 in the day, each
    # reported once, with the unit hibernating in between, never back at the
    # menu.
    attempts=$(count "Deployment Settings")
    [ "$attempts" -eq 144 ] || fail "$attempts attempts in a day"
    [ "$(count "$error")" -eq 144 ] || fail "'$error' printed $(count "$error") times"
    [ "$(count "Deployment not started: next attempt at ")" -eq 144 ] || fail "failures not reported"
    [ "$(count "Press enter to bring up main menu")" -eq 1 ] || fail "back at the main menu"
    # Each attempt's time, and the next one it announces, 600 s on.
    tr -d '\r' <"$work/console.txt" | /usr/bin/python3 -c '
import re, sys, datetime
text = sys.stdin.read()
fmt = "%m/%d/%y %H:%M:%S"
tried = [datetime.datetime.strptime(t, fmt) for t in re.findall(r"^Current time: (.*)$", text, re.M)]
told = [datetime.datetime.strptime(t, fmt) for t in re.findall(r"next attempt at (\S+ \S+)", text)]
first = datetime.datetime(2026, 3, 15, 12, 0, 30)
step = datetime.timedelta(seconds=600)
for k, (t, n) in enumerate(zip(tried, told)):
    if t != first + k * step or n != t + step:
        sys.exit("attempt %d at %s, next announced %s" % (k, t, n))
' || fail "attempts not 600 s apart"
    [ "$(grep -c 'wake by RTC match' "$work/trace.txt")" -eq 143 ] || fail "not woken by the RTC for each attempt"
    [ "$(stat "s['boots']['wake_rtc']")" -eq 143 ] || fail "wake-ups"
    /usr/bin/python3 -c "import sys; a, h = map(float, sys.argv[1:]); sys.exit(not (a < 100 and a + h > 86390))" \
        "$awake" "$asleep" || fail "$awake s awake, $asleep s hibernating"
    first=$(grep -n -m1 -F "$report" "$work/console.txt" | cut -d: -f1)
    menu=$(grep -n -m1 -F "Press enter to bring up main menu" "$work/console.txt" | cut -d: -f1)
    [ -n "$first" ] && [ "$first" -lt "$menu" ] || fail "'$report' not reported before the menu"
    if [ "$logged" = yes ]; then
        log=$(mtype -i "$board/sdcard.img" ::ERROR.TXT)
        [ "$(grep -c ' Deployment not started\.$' <<<"$log")" -eq 144 ] || fail "ERROR.TXT: $log"
        fsck.fat -n "$board/sdcard.img" >/dev/null || fail "fsck.fat -n"
    fi
    echo "ok: $case: $attempts attempts, ${awake} s awake, ${asleep} s hibernating," \
        "$(stat "s['console_bytes_out']") console bytes"
    [ -n "${KEEP:-}" ] || rm -rf "$work"
done

# By hand, without a card.
case="operator and card"
scratch_board "$sim"
cat >"$work/hand.scn" <<'SCN'
expect "Press enter to bring up main menu" within 3s
send "\r"
expect "Enter Selection: "
send "2\r"
expect "f_open error: FR_NOT_READY"
expect "Press enter to bring up main menu" within 1s
expect "Deployment not started: next attempt at 03/15/26 12:10:3" within 40s
expect "Sleeping...hit any key to wake"
idle 5m
send "\r"
expect "Press enter to bring up main menu" within 3s
expect "Deployment not started: next attempt at 03/15/26 12:16:00" within 40s
card-insert
expect "Starting deployment..." within 11m
idle 25m
SCN
"$sim" --board "$board" --no-card --set-clock "2026-03-15 12:00:00" --script "$work/hand.scn" --trace \
    >"$work/console.txt" 2>"$work/trace.txt"
[ "$(count "Deployment Settings")" -eq 4 ] || fail "$(count "Deployment Settings") starts"
[ "$(count "Deployment not started")" -eq 2 ] || fail "the operator's start reported as unattended"
[ "$(grep -c 'wake by wake pin' "$work/trace.txt")" -eq 1 ] || fail "the key did not wake the unit"
[ "$(mtype -i "$board/sdcard.img" ::DATA.TXT | grep -c '^#')" -ge 3 ] || fail "no records after the card came"
grep -q '"First sample"' <(mtype -i "$board/sdcard.img" ::DATA.TXT) || fail "no header"
echo "ok: failed starts"
