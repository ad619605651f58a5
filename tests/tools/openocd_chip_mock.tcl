# The chip as OpenOCD would show it to the EEPROM read procedure: registers
# and SRAM in a dictionary, the EEPROM's words from a text file of
# hexadecimal words (MOCK_EEPROM_WORDS), and the SRAM dump written as such a file.
set mock_mem [dict create]
set fp [open $::env(MOCK_EEPROM_WORDS) r]
set mock_words [split [string trim [read $fp]] "\n"]
close $fp
proc reset {args} {}
proc sleep {args} {}
proc echo {args} {}
proc mww {address value} { global mock_mem; dict set mock_mem [expr {$address + 0}] [expr {$value + 0}] }
proc reg {address} { global mock_mem; return [dict get $mock_mem [expr {$address + 0}]] }
proc read_memory {address width count} {
    global mock_words
    set a [expr {$address + 0}]
    if {$a == 0x400FEA58} { return [list [expr {[reg 0x400FE658] & 1}]] }
    if {$a == 0x400AF018} { return {0} }
    if {$a == 0x400AF010} { return [list [expr {[lindex $mock_words [expr {[reg 0x400AF004] * 16 + [reg 0x400AF008]}]]}]] }
    error "unexpected read at $address"
}
proc dump_image {out address size} {
    set fp [open $out w]
    for {set i 0} {$i < $size} {incr i 4} { puts $fp [format 0x%08x [reg [expr {$address + $i}]]] }
    close $fp
}
