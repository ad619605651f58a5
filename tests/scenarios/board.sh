# Shell helpers for tests that prepare a simulated board (source this file).
#   new_board SIM DIR               create DIR with its factory EEPROM record and blank card
#   eeprom_set DIR u32|u8 OFFSET V  change a field of the stored configuration record

new_board() {
    "$1" --board "$2" --script /dev/null >/dev/null
}

eeprom_set() {
    local dir=$1 kind=$2 offset=$3 value=$4 bytes=4 hex="" i
    [ "$kind" = u8 ] && bytes=1
    for ((i = 0; i < bytes; i++)); do
        hex+=$(printf '\\x%02x' $(((value >> (8 * i)) & 0xFF)))
    done
    printf "$hex" | dd of="$dir/eeprom.bin" bs=1 seek=$((1024 + offset)) conv=notrunc status=none
}
