#!/bin/bash
# Every benchmark figure in one run: tools/bench.py (see its help).
# Usage: tools/bench.sh [BUILD_DIR] [SAMPLES] [bench.py options...]
#   (after cmake --build --preset sim; SKIP_YMODEM=1 leaves YMODEM out,
#   ARM_SAMPLES=N sets the ARM image's samples, ARM_HOURS=H its deployment's
#   length for the days per wall minute, ARM_YEAR=1 adds a year on the image)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/sim}
samples=${2:-300}
shift $(($# < 2 ? $# : 2))
opts=()
[ -n "${SKIP_YMODEM:-}" ] && opts+=(--skip-ymodem)
[ -n "${ARM_SAMPLES:-}" ] && opts+=(--arm-samples "$ARM_SAMPLES")
[ -n "${ARM_HOURS:-}" ] && opts+=(--arm-hours "$ARM_HOURS")
[ -n "${ARM_YEAR:-}" ] && opts+=(--arm-year)
exec /usr/bin/python3 "$root/tools/bench.py" --build "$build" --samples "$samples" "${opts[@]}" "$@"
