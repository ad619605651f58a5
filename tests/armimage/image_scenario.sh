#!/bin/bash
# Runs a console scenario with the ARM image on a fresh simulated board.
#   image_scenario.sh SIM IMAGE SCENARIO
set -euo pipefail
source "$(dirname "$0")/image.sh"
printf '#!/bin/sh\nexec "%s" --image "%s" "$@"\n' "$sim" "$image" >"$work/sim"
chmod +x "$work/sim"
"$(dirname "$0")/../scenarios/run_scenario.sh" "$work/sim" "$scn"
