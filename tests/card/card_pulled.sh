#!/bin/sh
# Runs card_pulled.scn on a new board in a fresh directory, then checks the
# card image with other FAT tools: a 2 GiB FAT32 volume that fsck.fat
# accepts, whose data file holds the samples taken with the card in (0 and 2)
# and not the one taken without it (1); and the card statistics.
# Usage: card_pulled.sh CORVANEL_SIM SCENARIO
set -eu
sim=$1
scenario=$2
dir=$(mktemp -d /tmp/corvanel-card-scn-XXXXXX)
trap 'rm -rf "$dir"' EXIT
PATH=$PATH:/usr/sbin:/sbin
export MTOOLS_SKIP_CHECK=1
fail() { echo "card scenario: $*" >&2; exit 1; }

"$sim" --board "$dir/board" --set-clock "2026-03-15 12:00:00" --script "$scenario" \
    --stats "$dir/stats.json" > "$dir/console.txt" || { tail -c 2000 "$dir/console.txt"; exit 1; }
img=$dir/board/sdcard.img
test "$(stat -c %s "$img")" -eq 2147483648 || fail "image is not 2 GiB"
fsck.fat -n "$img" > "$dir/fsck.txt" || { cat "$dir/fsck.txt"; fail "fsck.fat rejects the card"; }
mtype -i "$img" ::DATA.TXT > "$dir/data.txt" || fail "no DATA.TXT on the card"
grep -q '^#0000000	' "$dir/data.txt" || fail "sample 0 missing"
grep -q '^#0000001	' "$dir/data.txt" && fail "sample 1 written without a card"
grep -q '^#0000002	' "$dir/data.txt" || fail "sample 2 missing"
grep -Eq '"sd_block_reads": [1-9][0-9]*,' "$dir/stats.json" || fail "no block reads counted"
grep -Eq '"sd_block_writes": [1-9][0-9]*,' "$dir/stats.json" || fail "no block writes counted"
