#!/bin/bash
# Runs a console scenario with the ARM image on a fresh simulated board.
#   image_scenario.sh SIM IMAGE SCENARIO
set -euo pipefail
sim=$1
image=$2
scn=$3
if [ ! -f "$image" ]; then
    echo "skipped: no ARM image at $image (needs arm-none-eabi-gcc: tools/setup-debian.sh)"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#!/bin/sh\nexec "%s" --image "%s" "$@"\n' "$sim" "$image" >"$work/sim"
chmod +x "$work/sim"
"$(dirname "$0")/../scenarios/run_scenario.sh" "$work/sim" "$scn"
