// Block device for host tests of the FAT module: drive 0 is an image file
// (optionally a region of it), accessed sector by sector with pread/pwrite.
// Beside it, the EEPROM that the move journal lives in (EEPROMRead and
// EEPROMProgram on a 2 KiB array, erased at the start of the program). It
// counts operations, logs written sectors and can simulate a power cut
// (writes stop being stored after a given number of sector writes and
// EEPROM word programs, counted together). With FILE_DISK_TRACE set in the
// environment it prints "R n" / "W n" for every sector read and written, and
// "P address" for every EEPROM word programmed, on stderr.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace file_disk {

struct Stats {
    unsigned long reads = 0;     // sectors read
    unsigned long writes = 0;    // sectors written (stored)
    unsigned long programs = 0;  // EEPROM words programmed (stored)
};

// Attaches the image; the card then initialises normally. False if unreadable.
bool attach(const std::string &path);
void detach();

Stats stats();
void reset_stats();

// After `n` more stored writes (sectors and EEPROM words), every write fails
// and stores nothing. A negative n removes the limit.
void cut_power_after(long n);

// Sectors written since the last reset_stats(), in order.
const std::vector<uint32_t> &write_log();

// A card that never initialises (disk_initialize keeps STA_NOINIT).
void set_not_ready(bool on);
// A card reporting write protection.
void set_protected(bool on);

// The value get_fattime() returns.
void set_time(uint32_t fattime);

// The EEPROM's 2048 bytes, to look at or to set (a test's own starting state).
std::vector<uint8_t> &eeprom();

}  // namespace file_disk
