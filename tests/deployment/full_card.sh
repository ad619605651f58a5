#!/bin/bash
# A card too full for the next record: the record is written whole or not at
# all, so the data file ends with its last whole line, and the failed write
# is reported and logged:
#   full_card.sh SIM
# The card is a small FAT12 volume with 512-byte clusters and no free
# cluster left once the header is written; the data file's last cluster then
# has room for about half a record.
set -euo pipefail
source "$(dirname "$0")/../scenarios/board.sh"
sim=$1
scratch_board "$sim"
export MTOOLS_SKIP_CHECK=1
PATH=$PATH:/usr/sbin:/sbin
fail() { echo "FAIL: $*"; exit 1; }

cat >"$work/deploy.scn" <<'SCN'
expect "Press enter to bring up main menu" within 2s
send "\r"
expect "Enter Selection: "
send "2\r"
expect "Starting deployment..." within 5s
expect "#0000000\t" within 20s
idle 10m
SCN
clock="2026-03-15 12:00:00"

# The header block's and a record's sizes, from a deployment on a roomy card.
"$sim" --board "$board" --set-clock "$clock" --script "$work/deploy.scn" >/dev/null
mtype -i "$board/sdcard.img" ::DATA.TXT >"$work/roomy.txt"
header=$(grep -b -m1 '^#0000000' "$work/roomy.txt" | cut -d: -f1)
record=$(grep -m1 '^#0000000' "$work/roomy.txt" | wc -c)

# Data already on the card, so that the header ends half a record before the
# end of a cluster.
img=$work/full.img
mkfs.fat -C -F 12 -s 1 -S 512 -n FULL "$img" 1024 >/dev/null
cluster=512
half=$((record / 2))
before=$(((cluster - (header + half) % cluster) % cluster))
if [ "$before" -gt 0 ]; then
    { head -c $((before - 1)) /dev/zero | tr '\0' x; echo; } >"$work/before.txt"
    mcopy -i "$img" "$work/before.txt" ::DATA.TXT
fi
echo >"$work/error.txt"
mcopy -i "$img" "$work/error.txt" ::ERROR.TXT
free=$(mdir -i "$img" :: | sed -n 's/ bytes free//p' | tr -d ' ')
needed=$(((before + header + half) - (before + cluster - 1) / cluster * cluster))
head -c $((free - needed)) /dev/zero >"$work/filler.bin"
mcopy -i "$img" "$work/filler.bin" ::FILLER.BIN
[ "$(mdir -i "$img" :: | sed -n 's/ bytes free//p' | tr -d ' ')" -eq "$needed" ] || fail "card not prepared"

"$sim" --board "$board" --card-image "$img" --set-clock "$clock" --script "$work/deploy.scn" >"$work/console.txt"
mtype -i "$img" ::DATA.TXT >"$work/data.txt"
mtype -i "$img" ::ERROR.TXT >"$work/errors.txt"
[ "$(stat -c %s "$work/data.txt")" -eq $((before + header)) ] || fail "data file of $(stat -c %s "$work/data.txt") bytes, not $((before + header)): $(tail -c 80 "$work/data.txt")"
[ "$(tail -c 1 "$work/data.txt" | od -An -c | tr -d ' ')" = '\n' ] || fail "data file does not end with a line end"
! grep -q '^#' "$work/data.txt" || fail "a record on a full card"
[ "$(grep -c 'f_write error: FR_DENIED' "$work/console.txt")" -eq 2 ] || fail "two failed writes reported"
[ "$(grep -c ' f_write error$' "$work/errors.txt")" -eq 2 ] || fail "two failed writes logged"
grep -q $'^#0000001\t' "$work/console.txt" || fail "the deployment did not go on"
fsck.fat -n "$img" >"$work/fsck.txt" 2>&1 || { cat "$work/fsck.txt"; fail "fsck.fat -n"; }
echo "ok: full card, $header-byte header, $record-byte records"
