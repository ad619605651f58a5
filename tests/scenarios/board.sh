# Shell helpers for tests that prepare a simulated board (source this file).
#   new_board SIM DIR               create DIR with its factory EEPROM record and blank card
#   scratch_board SIM               a new board in $board inside a scratch directory $work,
#                                   removed at exit (kept, and named, when KEEP is set)
#   eeprom_set DIR u32|u8 OFFSET V  change a field of the stored configuration record

new_board() {
    "$1" --board "$2" --script /dev/null >/dev/null
}

scratch_board() {
    work=$(mktemp -d)
    if [ -n "${KEEP:-}" ]; then
        echo "work in $work"
    else
        trap 'rm -rf "$work"' EXIT
    fi
    board=$work/board
    new_board "$1" "$board"
}

eeprom_set() {
    local dir=$1 kind=$2 offset=$3 value=$4 bytes=4 hex="" i
    [ "$kind" = u8 ] && bytes=1
    for ((i = 0; i < bytes; i++)); do
        hex+=$(printf '\\x%02x' $(((value >> (8 * i)) & 0xFF)))
    done
    printf "$hex" | dd of="$dir/eeprom.bin" bs=1 seek=$((1024 + offset)) conv=notrunc status=none
}
