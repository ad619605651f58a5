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
        "$(dirname "$0")/../support/missing_tool.sh" "the ARM image $3 (arm-none-eabi-gcc)"
        exit $?
    fi
    image=(--image "$3")
else
    spin=$2
fi
scratch_board "$sim"
fail() { echo "FAIL: $*"; exit 1; }

# Every wait below is for a state the simulator reaches, bounded by a limit
# only a hang reaches (a sanitized ARM image on a loaded machine is slow).
limit=1800  # tenths of a second

# stop NAME SIGNAL EXPECTED_STATUS [READY] -- ARGS: start the simulator,
# signal it once it catches the signal and the shell test READY holds, check
# the end.
stop() {
    local name=$1 sig=$2 want=$3 ready=true
    shift 3
    if [ "$1" != -- ]; then
        ready=$1
        shift
    fi
    shift
    # Each case on a board of its own: a stopped deployment would otherwise
    # greet the next case hibernating instead of with the power-up banner.
    board=$work/$name-board
    new_board "$sim" "$board"
    "$sim" --board "$board" --stats "$work/$name.json" "${image[@]}" "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null &
    local pid=$!
    # Signal only once the simulator catches it (its own SigCgt mask in /proc,
    # not the forking shell's), so a slow start under load or a sanitizer is
    # not mistaken for a fault.
    local num bit caught
    num=$(kill -l "$sig")
    for ((i = 0; ; i++)); do
        ((i < limit)) || fail "$name: the simulator never caught SIG$sig"
        kill -0 $pid 2>/dev/null || fail "$name: the simulator ended early ($(cat "$work/$name.err"))"
        caught=$(sed -n 's/^SigCgt:\t*//p' /proc/$pid/status 2>/dev/null || true)
        if [ -n "$caught" ] && [ "$(readlink /proc/$pid/exe)" = "$(readlink -f "$sim")" ]; then
            bit=$(((16#$caught >> (num - 1)) & 1))
            [ "$bit" -eq 0 ] || break
        fi
        sleep 0.1
    done
    for ((i = 0; ; i++)); do
        ((i < limit)) || fail "$name: not ready to be signalled ($ready)"
        kill -0 $pid 2>/dev/null || fail "$name: the simulator ended early ($(cat "$work/$name.err"))"
        eval "$ready" && break
        sleep 0.1
    done
    kill -"$sig" $pid
    for ((i = 0; i < limit; i++)); do
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 $pid 2>/dev/null; then
        kill -9 $pid
        fail "$name: still running $((limit / 10)) s after SIG$sig"
    fi
    local status=0
    wait $pid || status=$?
    [ "$status" -eq "$want" ] || fail "$name: exit status $status, expected $want ($(cat "$work/$name.err"))"
    grep -q "stopped by signal" "$work/$name.err" || fail "$name: no word of the signal"
    grep -q '"boots"' "$work/$name.json" || fail "$name: no statistics"
    grep -q '^rtc [0-9]' "$board/hibernate.txt" || fail "$name: hibernate.txt"
    [ "$(stat -c %s "$board/eeprom.bin")" -eq 2048 ] || fail "$name: eeprom.bin"
}

# woke: the saved hibernation state has held two different wake-up times, so
# the deployment has woken from the RTC at least once (the board files are
# saved after boots, at most once a wall second).
first_match=
woke() {
    local m
    m=$(sed -n 's/^match //p' "$board/hibernate.txt" 2>/dev/null || true)
    [ -n "$m" ] && [ "$m" != 4294967295 ] || return 1
    [ -n "$first_match" ] || first_match=$m
    [ "$m" != "$first_match" ]
}

host_cases() {
    cat >"$work/long.scn" <<'SCN'
expect "Starting deployment..." within 40s
idle 100000h
SCN
    first_match=
    stop script TERM 143 woke -- --script "$work/long.scn" --set-clock "2026-01-01 00:00:00"
    grep -q '"wake_rtc": [1-9]' "$work/script.json" || fail "the scenario did not get going"
    fsck.fat -n "$board/sdcard.img" >/dev/null || fail "card image after SIGTERM"

    stop pty INT 130 "grep -q 'console on' '$work/pty.out'" -- --pty --speed 50

    echo 'idle 1h' >"$work/spin.scn"
    stop spin HUP 129 -- --firmware "$spin" --script "$work/spin.scn"
}

image_cases() {
    # The image, slower than the host build, deploys from the menu at once;
    # the signal is sent once the deployment has woken from the RTC, so that
    # it comes during the sample boots that follow.
    cat >"$work/deploy.scn" <<'SCN'
expect "Press enter to bring up main menu" within 2s
send "\r"
expect "Enter Selection: "
send "2\r"
expect "Starting deployment..." within 5s
idle 100000h
SCN
    first_match=
    stop script TERM 143 woke -- --script "$work/deploy.scn" --set-clock "2026-01-01 00:00:00"
    grep -q '"wake_rtc": [1-9]' "$work/script.json" || fail "the scenario did not get going"
    fsck.fat -n "$board/sdcard.img" >/dev/null || fail "card image after SIGTERM"

    stop pty INT 130 "grep -q 'console on' '$work/pty.out'" -- --pty --speed 50

    # The test menu waits 30000 s for a key without hibernating; the
    # scenario's output is on its file once its last expect has matched.
    cat >"$work/menu.scn" <<'SCN'
expect "Press enter to bring up main menu" within 2s
send "\r"
expect "Enter Selection: "
send "3\r"
expect "Test Menu--"
expect "Enter Selection: "
idle 100000h
SCN
    stop menu HUP 129 "grep -q 'Test Menu--' '$work/menu.out'" -- --script "$work/menu.scn"
    grep -q "Test Menu--" "$work/menu.out" || fail "the test menu did not come up"
    ! grep -q "Sleeping" "$work/menu.out" || fail "the test menu's wait was over before the signal"
}

if [ -n "$spin" ]; then host_cases; else image_cases; fi
echo "ok"
