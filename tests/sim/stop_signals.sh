#!/bin/bash
# SIGTERM, SIGINT and SIGHUP end the simulator cleanly: in a scenario run deep
# in a deployment, on the pseudo-terminal console, and while the firmware
# runs on without reaching an idle point (the host build spinning in its own
# code without touching the chip; the ARM image in the test menu's long wait
# for input). Each time the exit status tells the signal, the statistics are
# written and the board files and the card image are whole.
#   stop_signals.sh SIM SPIN_FIRMWARE      the host build
#   stop_signals.sh SIM --image IMAGE      the ARM image (skipped, 77, without it)
set -euo pipefail
source "$(dirname "$0")/../scenarios/board.sh"
sim=$1
image=()
spin=
if [ "$2" = --image ]; then
    if [ ! -f "$3" ]; then
        echo "skipped: no ARM image at $3 (needs arm-none-eabi-gcc: tools/setup-debian.sh)"
        exit 77
    fi
    image=(--image "$3")
else
    spin=$2
fi
scratch_board "$sim"
fail() { echo "FAIL: $*"; exit 1; }

# stop NAME SIGNAL EXPECTED_STATUS [READY] -- ARGS: start the simulator,
# signal it once it runs (and the shell test READY holds), check the end.
stop() {
    local name=$1 sig=$2 want=$3 ready=true
    shift 3
    if [ "$1" != -- ]; then
        ready=$1
        shift
    fi
    shift
    "$sim" --board "$board" --stats "$work/$name.json" "${image[@]}" "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null &
    local pid=$!
    # Signal only once the simulator catches it (its own SigCgt mask in /proc,
    # not the forking shell's), so a slow start under load or a sanitizer is
    # not mistaken for a fault.
    local num bit caught
    num=$(kill -l "$sig")
    for ((i = 0; i < 300; i++)); do
        caught=$(sed -n 's/^SigCgt:\t*//p' /proc/$pid/status 2>/dev/null || true)
        if [ -n "$caught" ] && [ "$(readlink /proc/$pid/exe)" = "$(readlink -f "$sim")" ]; then
            bit=$(((16#$caught >> (num - 1)) & 1))
            [ "$bit" -eq 0 ] || break
        fi
        sleep 0.1
    done
    for ((i = 0; i < 300; i++)); do
        eval "$ready" && break
        sleep 0.1
    done
    sleep 1
    kill -"$sig" $pid
    for ((i = 0; i < 100; i++)); do
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 $pid 2>/dev/null; then
        kill -9 $pid
        fail "$name: still running 10 s after SIG$sig"
    fi
    local status=0
    wait $pid || status=$?
    [ "$status" -eq "$want" ] || fail "$name: exit status $status, expected $want ($(cat "$work/$name.err"))"
    grep -q "stopped by signal" "$work/$name.err" || fail "$name: no word of the signal"
    grep -q '"boots"' "$work/$name.json" || fail "$name: no statistics"
    grep -q '^rtc [0-9]' "$board/hibernate.txt" || fail "$name: hibernate.txt"
    [ "$(stat -c %s "$board/eeprom.bin")" -eq 2048 ] || fail "$name: eeprom.bin"
}

host_cases() {
    cat >"$work/long.scn" <<'SCN'
expect "Starting deployment..." within 40s
idle 100000h
SCN
    stop script TERM 143 -- --script "$work/long.scn" --set-clock "2026-01-01 00:00:00"
    grep -q '"wake_rtc": [1-9]' "$work/script.json" || fail "the scenario did not get going"
    fsck.fat -n "$board/sdcard.img" >/dev/null || fail "card image after SIGTERM"

    stop pty INT 130 -- --pty --speed 50

    echo 'idle 1h' >"$work/spin.scn"
    stop spin HUP 129 -- --firmware "$spin" --script "$work/spin.scn"
}

image_cases() {
    # The image, slower than the host build, deploys from the menu at once;
    # the signal is sent once the board file holds the wake-up the deployment
    # set, so that it comes during the sample boots that follow.
    cat >"$work/deploy.scn" <<'SCN'
expect "Press enter to bring up main menu" within 2s
send "\r"
expect "Enter Selection: "
send "2\r"
expect "Starting deployment..." within 5s
idle 100000h
SCN
    local hib=$board/hibernate.txt
    stop script TERM 143 "grep -q '^match [0-9]' '$hib' && ! grep -q '^match 4294967295' '$hib'" \
        -- --script "$work/deploy.scn" --set-clock "2026-01-01 00:00:00"
    grep -q '"wake_rtc": [1-9]' "$work/script.json" || fail "the scenario did not get going"
    fsck.fat -n "$board/sdcard.img" >/dev/null || fail "card image after SIGTERM"

    stop pty INT 130 -- --pty --speed 50

    # The test menu waits 30000 s for a key without hibernating.
    cat >"$work/menu.scn" <<'SCN'
expect "Press enter to bring up main menu" within 2s
send "\r"
expect "Enter Selection: "
send "3\r"
expect "Test Menu--"
expect "Enter Selection: "
idle 100000h
SCN
    stop menu HUP 129 -- --script "$work/menu.scn"
    grep -q "Test Menu--" "$work/menu.out" || fail "the test menu did not come up"
    ! grep -q "Sleeping" "$work/menu.out" || fail "the test menu's wait was over before the signal"
}

if [ -n "$spin" ]; then host_cases; else image_cases; fi
echo "ok"
