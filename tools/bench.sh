#!/bin/bash
# Benchmarks of the simulated board (figures, not pass/fail tests):
#   1. a timed deployment of N samples (default 300) at the factory settings:
#      simulated awake time per scheduled sample beyond the waits the sample
#      cycle itself requires, card blocks read and written per sample, and the
#      wall and processor (user + system) time the simulator needs per
#      simulated day and per wake-up;
#   2. the FAT module's block reads and writes per appended record for a file
#      growing to several megabytes.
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
field() { sed -n "s/.*\"$1\": \([0-9.e+-]*\).*/\1/p" "$work/stats.json" | head -1; }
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
