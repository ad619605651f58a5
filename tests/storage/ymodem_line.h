// A scripted console line and board for running the YMODEM code on the host
// with the FAT module: the received bytes are a prepared stream (with pauses
// where the line falls silent), the tick and the RTC advance with every idle
// call and delay, and what the firmware sends or prints goes nowhere. The
// block device is the caller's (disk_* and get_fattime).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace ymodem_line {

constexpr int kPause = -1;
extern std::vector<int> stream;  // bytes, and kPause where the line falls silent

// Back to the stream's start with the clocks at 0.
void rewind();
// Console echo as the firmware last set it (1: on).
int echo();

uint16_t crc(const uint8_t *p, int n);
// A packet of 128 or 1024 bytes, its data `len` bytes of `data` repeated
// (`fill` when len is 0); flag 1 spoils the CRC, flag 2 the complement.
void add_packet(int size, int block, int flags, const uint8_t *data, size_t len, uint8_t fill);
// The stream of a sender's whole transfer of one file: header, the data in
// 1024-byte packets, EOT (twice, as the receiver answers the first with a
// NAK) and the empty header.
void script_transfer(const std::string &name, const std::string &data);

}  // namespace ymodem_line
