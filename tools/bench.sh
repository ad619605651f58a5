#!/bin/bash
# Benchmarks of the simulated board (figures, not pass/fail tests):
#   1. a timed deployment of N samples (default 300) at the factory settings:
#      simulated awake time per scheduled sample beyond the waits the sample
#      cycle itself requires, card blocks read and written per sample, and the
#      wall and processor (user + system) time the simulator needs per
#      simulated day and per wake-up;
#   2. the FAT module's block reads and writes per appended record for a file
#      growing to several megabytes;
#   4. the ARM image itself on the instruction-level core (--image, when the
#      build made BUILD_DIR/arm-image/corvanel.elf): a deployment of
#      ARM_SAMPLES (default 3) samples at the factory settings, giving the CPU
#      cycles per scheduled sample beyond the required waits, the cycles from
#      reset to main and to the first console byte, the stack's high-water
#      mark and the wall time per simulated second.
# Usage: tools/bench.sh [BUILD_DIR] [SAMPLES]   (after cmake --build --preset sim)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/sim}
samples=${2:-300}
sim=$build/corvanel-sim
source "$root/tests/scenarios/board.sh"
scratch_board "$sim"
period=600
seconds=$((samples * period))
cat >"$work/bench.scn" <<SCN
expect "Starting deployment..." within 40s
idle ${seconds}s
SCN
TIMEFORMAT='%R %U %S'
{ time "$sim" --board "$board" --set-clock "2026-01-01 00:00:00" --script "$work/bench.scn" \
    --stats "$work/stats.json" >"$work/console.txt"; } 2>"$work/time.txt"
read -r wall user sys <"$work/time.txt"

# Waits the sample cycle requires at the factory settings: pump on 10 s, power-up
# settling 0.81 s, eight 10 ms route settles, 6 x 10 + 7 conversions at 20/s.
required=$(echo "10 + 0.81 + 0.08 + 67 / 20" | bc -l)
stats=$work/stats.json
field() { sed -n "s/.*\"$1\": \([0-9.e+-]*\).*/\1/p" "$stats" | head -1; }
wakes=$(field wake_rtc)
awake=$(field seconds_awake)
reads=$(field sd_block_reads)
writes=$(field sd_block_writes)
records=$(grep -c '^#[0-9]' "$work/console.txt")
echo "deployment: $records samples, $wakes scheduled wake-ups, period $period s"
printf '  awake per sample       %.3f s (required waits %.3f s, beyond them %.3f s)\n' \
    "$(echo "$awake / $wakes" | bc -l)" "$required" "$(echo "$awake / $wakes - $required" | bc -l)"
printf '  card blocks per sample %.2f read, %.2f written\n' \
    "$(echo "$reads / $records" | bc -l)" "$(echo "$writes / $records" | bc -l)"
printf '  wall time per simulated day %.3f s, per wake-up %.3f ms\n' \
    "$(echo "$wall * 86400 / $seconds" | bc -l)" "$(echo "$wall * 1000 / $wakes" | bc -l)"
printf '  processor time (user + system) per simulated day %.3f s, per wake-up %.3f ms\n' \
    "$(echo "($user + $sys) * 86400 / $seconds" | bc -l)" "$(echo "($user + $sys) * 1000 / $wakes" | bc -l)"

if [ -x "$build/tests/storage/fat_bench" ]; then
    echo "FAT module, appends to a growing file:"
    "$build/tests/storage/fat_bench" "$work"
fi

# 3. YMODEM throughput with lrzsz at 115200 baud, in simulated time (the
#    simulator runs at wall speed on a pseudo-terminal for this; a few minutes).
if [ -z "${SKIP_YMODEM:-}" ] && command -v sb >/dev/null && command -v rb >/dev/null; then
    /usr/bin/python3 "$root/tools/ymodem_bench.py" "$sim" 100 400
fi

# 4. The ARM image on the instruction-level core.
image=$build/arm-image/corvanel.elf
if [ -f "$image" ]; then
    arm_samples=${ARM_SAMPLES:-3}
    new_board "$sim" "$work/arm-board"
    # Deployed from the menu at once; the first sample 2 s later, then one every period.
    cat >"$work/arm.scn" <<SCN
expect "Press enter to bring up main menu" within 2s
send "\r"
expect "Enter Selection: "
send "2\r"
expect "Starting deployment..." within 5s
idle $(((arm_samples - 1) * period + 60))s
SCN
    t0=$(date +%s.%N)
    "$sim" --board "$work/arm-board" --image "$image" --set-clock "2026-01-01 00:00:00" \
        --script "$work/arm.scn" --stats "$work/arm.json" >"$work/arm-console.txt"
    t1=$(date +%s.%N)
    stats=$work/arm.json
    clock=50000000  # the system clock the firmware sets (PLL, 50 MHz)
    per_wake=$(field cycles_per_rtc_wake)
    echo "ARM image on the instruction-level core: $(field rtc_wake_boots) scheduled samples at the factory settings"
    printf '  CPU cycles per sample  %.0f (%.3f s at 50 MHz); beyond the required waits %.0f (%.1f ms)\n' \
        "$per_wake" "$(echo "$per_wake / $clock" | bc -l)" "$(echo "$per_wake - $required * $clock" | bc -l)" \
        "$(echo "($per_wake / $clock - $required) * 1000" | bc -l)"
    printf '  boot: %d cycles from reset to main, %d to the first console byte (%.1f ms)\n' \
        "$(field cycles_to_main)" "$(field cycles_to_first_output)" "$(echo "$(field cycles_to_first_output) * 1000 / $clock" | bc -l)"
    printf '  stack high-water mark  %d of %d bytes\n' "$(field stack_high_water)" "$(field stack_size)"
    printf '  wall time per simulated second awake %.3f s\n' "$(echo "($t1 - $t0) / $(field seconds_awake)" | bc -l)"
fi
