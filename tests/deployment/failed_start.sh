#!/bin/bash
# A deployment that cannot start is reported once per attempt and the unit
# goes back to the main menu, whose 30-s countdown tries again; a missing or
# unformatted card is reported at start-up too, before the menu:
#   failed_start.sh SIM
set -euo pipefail
source "$(dirname "$0")/../scenarios/board.sh"
sim=$1
fail() { echo "FAIL ($case): $*"; exit 1; }
count() { grep -cF -- "$1" "$work/console.txt" || true; }

# case | extra options | start-up report | error of each attempt
cases=(
    "no card|--no-card|f_mount error: FR_NOT_READY|f_open error: FR_NOT_READY"
    "unformatted card|--card-image \$work/blank.img|f_mount error: FR_NO_FILESYSTEM|f_open error: FR_NO_FILESYSTEM"
    "file name the card refuses|||f_open error: FR_INVALID_NAME"
)
for c in "${cases[@]}"; do
    IFS='|' read -r case options report error <<<"$c"
    scratch_board "$sim"
    printf 'expect "Press enter to bring up main menu" within 3s\nidle 80s\n' >"$work/menu.scn"
    dd if=/dev/zero of="$work/blank.img" bs=1M count=1 status=none
    if [ "$case" = "file name the card refuses" ]; then
        printf 'BAD*NAME.TXT\0' | dd of="$board/eeprom.bin" bs=1 seek=$((1024 + 36)) conv=notrunc status=none
    fi
    eval "\"$sim\" --board \"$board\" $options --script \"$work/menu.scn\"" >"$work/console.txt"
    # 80 s at the menu: attempts at about 30 and 60 s, each reported once.
    [ "$(count "Deployment Settings")" -eq 2 ] || fail "$(count "Deployment Settings") attempts in 80 s"
    [ "$(count "$error")" -eq 2 ] || fail "'$error' printed $(count "$error") times"
    [ "$(count "Press enter to bring up main menu")" -eq 3 ] || fail "not back at the main menu after each attempt"
    if [ -n "$report" ]; then
        first=$(grep -n -m1 -F "$report" "$work/console.txt" | cut -d: -f1)
        menu=$(grep -n -m1 -F "Press enter to bring up main menu" "$work/console.txt" | cut -d: -f1)
        [ -n "$first" ] && [ "$first" -lt "$menu" ] || fail "'$report' not reported before the menu"
    else
        ! grep -q "f_mount error" "$work/console.txt" || fail "a good card reported at start-up"
    fi
    [ -n "${KEEP:-}" ] || rm -rf "$work"
done
echo "ok: failed starts"
