#!/bin/sh
# Runs a card scenario on a new board in a fresh directory, then checks the
# statistics and that the new board's card holds a FAT32 volume that
# fsck.fat accepts.  Usage: run_scenario.sh CORVANEL_SIM SCENARIO
set -eu
sim=$1
scenario=$2
dir=$(mktemp -d /tmp/corvanel-card-scn-XXXXXX)
trap 'rm -rf "$dir"' EXIT
"$sim" --board "$dir/board" --script "$scenario" --stats "$dir/stats.json" > "$dir/console.txt"
grep -q '"sd_block_reads": [0-9]' "$dir/stats.json"
grep -q '"sd_block_writes": [0-9]' "$dir/stats.json"
test "$(stat -c %s "$dir/board/sdcard.img")" -eq 67108864
PATH=$PATH:/usr/sbin:/sbin
fsck.fat -n "$dir/board/sdcard.img" > "$dir/fsck.txt" || { cat "$dir/fsck.txt"; exit 1; }
