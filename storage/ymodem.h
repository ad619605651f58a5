// YMODEM (CRC-16) file transfer over the console port, run by the file
// shell: `ys name` sends one file, `yr` receives a batch. Protocol bytes go
// straight into the console UART; console echo is off for the whole transfer.
#pragma once
#include <stdint.h>

// Sends the file argv[1] (a path from the root). 0 when sent, -1 when the
// file cannot be read or the transfer fails.
int ymodem_send(int argc, char *argv[]);
// Receives a batch of files under the names the sender gives. Always 0.
int ymodem_receive(int argc, char *argv[]);

// XMODEM CRC-16: polynomial 0x1021, initial 0, no final inversion.
uint16_t crc16(const unsigned char *buf, int count);

// Where the transfer's trace lines go (they never reach the console, which
// carries the transfer). Null: nowhere.
extern void (*ymodem_trace_hook)(const char *line);

enum {
    YMODEM_MAX_RECEIVE_SIZE = 1024000,  // largest announced size accepted
    YMODEM_SEND_NAME_MAX = 29,          // longest name `ys` takes
    YMODEM_RECEIVE_NAME_MAX = 63,       // longest received name kept
    YMODEM_SIZE_TEXT_MAX = 15,          // longest received size text kept
};
