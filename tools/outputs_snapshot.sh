#!/bin/bash
# Runs every console scenario and a one-day deployment on fresh boards and
# keeps what they leave: the console output, each console byte with its
# simulated time (console.log), DATA.TXT, eeprom.bin and a hash of the card
# image. Two snapshots of the same sources compare equal, so a
# change meant to keep the outputs is checked with diff -r:
#   outputs_snapshot.sh SIM OUTDIR [SIM OPTIONS...]   (as --image ELF; JOBS=N at a time)
set -euo pipefail
if [ "${1:-}" != --one ]; then
    sim=$(realpath "$1")
    out=$(realpath -m "$2")
    shift 2
    root=$(cd "$(dirname "$0")/.." && pwd)
    mkdir -p "$out"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # One day at the factory settings, started by the main menu's countdown.
    printf '# sim-options: --set-clock "2026-03-15 13:59:27"\nexpect "Starting deployment..." within 40s\nidle 24h\n' \
        >"$work/deployment_day.scn"
    { echo "$work/deployment_day.scn"; ls "$root"/tests/*/*.scn; } |
        xargs -P "${JOBS:-$(nproc)}" -I{} "$0" --one "$sim" "$out" "$work" {} "$@"
    exit
fi

# --one SIM OUTDIR WORK SCENARIO [SIM OPTIONS...]: one scenario.
sim=$2 out=$3 work=$4 scn=$5
shift 5
case $scn in
    "$work"/*) name=$(basename "$scn" .scn) ;;
    *) name=$(basename "$(dirname "$scn")")_$(basename "$scn" .scn) ;;
esac
board=$work/$name
dir=$out/$name
mkdir -p "$dir"
opts=$(sed -n 's/^# sim-options: //p' "$scn")
# The RTC starts at a fixed time where the scenario gives none, so the outputs do not follow the wall clock.
case $opts in *--set-clock*) ;; *) opts="--set-clock \"2026-03-15 12:00:00\" $opts" ;; esac
rc=0
eval "\"$sim\" --board \"$board\" $opts \"\$@\" --console-log \"$dir/console.log\" --script \"$scn\"" \
    >"$dir/console.txt" 2>/dev/null || rc=$?
[ "$rc" -eq 0 ] || echo "exit $rc" >>"$dir/console.txt"
cp "$board/eeprom.bin" "$dir/eeprom.bin" 2>/dev/null || true
if [ -f "$board/sdcard.img" ]; then
    MTOOLS_SKIP_CHECK=1 mtype -i "$board/sdcard.img" ::DATA.TXT >"$dir/DATA.TXT" 2>/dev/null || rm -f "$dir/DATA.TXT"
    sha256sum <"$board/sdcard.img" | cut -d' ' -f1 >"$dir/sdcard.sha256"
fi
rm -rf "$board"
