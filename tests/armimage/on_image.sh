#!/bin/bash
# Runs a test command with the ARM image instead of the host build: the word
# SIM in the command becomes a simulator that always runs the image.
#   on_image.sh SIM IMAGE COMMAND...
set -euo pipefail
source "$(dirname "$0")/image.sh"
shift 2
printf '#!/bin/sh\nexec "%s" --image "%s" "$@"\n' "$sim" "$image" >"$work/sim"
chmod +x "$work/sim"
args=()
for a in "$@"; do
    [ "$a" = SIM ] && a=$work/sim
    args+=("$a")
done
"${args[@]}"
