# Shell helpers for tests that prepare a simulated board (source this file).
#   new_board SIM DIR               create DIR with its factory EEPROM record and blank card
#   scratch_board SIM               a new board in $board inside a scratch directory $work,
#                                   removed at exit (kept, and named, when KEEP is set)
# It also puts /usr/sbin and /sbin on the PATH: dosfstools' fsck.fat and
# mkfs.fat live there, off a normal user's PATH.

export PATH="$PATH:/usr/sbin:/sbin"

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

