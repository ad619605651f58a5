# OpenOCD procedure that copies the TM4C123's whole EEPROM (2048 bytes, as
# the simulated board's eeprom.bin) into a file, for corvanel-settings:
#   openocd -f CONFIG -f openocd-eeprom.tcl -c init -c "corvanel_read_eeprom OUT.bin" -c shutdown
# The processor is held in reset's halt so the firmware cannot touch the
# EEPROM meanwhile; the words are gathered in its SRAM (unused while halted)
# and dumped from there, since OpenOCD's Tcl writes no binary files itself. Addresses as in chip/tm4c123.h: the EEPROM block at
# 0x400AF000 (EEBLOCK +0x004, EEOFFSET +0x008, EERDWR +0x010, EEDONE +0x018)
# and its clock gate RCGCEEPROM and ready flag PREEPROM in system control.

proc corvanel_wait {address mask value what} {
    for {set i 0} {$i < 1000} {incr i} {
        if {([lindex [read_memory $address 32 1] 0] & $mask) == $value} { return }
        sleep 1
    }
    error "EEPROM: $what did not happen"
}

proc corvanel_read_eeprom {out} {
    reset halt
    mww 0x400FE658 1                       ;# RCGCEEPROM: clock the EEPROM block
    corvanel_wait 0x400FEA58 1 1 "ready"  ;# PREEPROM
    corvanel_wait 0x400AF018 1 0 "idle"   ;# EEDONE.WORKING clear
    set sram 0x20000000
    for {set block 0} {$block < 32} {incr block} {
        mww 0x400AF004 $block
        for {set word 0} {$word < 16} {incr word} {
            mww 0x400AF008 $word
            mww [expr {$sram + ($block * 16 + $word) * 4}] [lindex [read_memory 0x400AF010 32 1] 0]
        }
    }
    dump_image $out $sram 2048
    echo "EEPROM: 2048 bytes written to $out"
}
