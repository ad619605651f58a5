// The ADG1609 dual 4-to-1 multiplexer as wired on the isolated front end: its
// address lines come from the converter's GPIO0 and GPIO1 through inverters,
// and the board enables it only for the four route codes (GPIO0-2 of odd
// parity: 0x07, 0x02, 0x01, 0x04). Route n connects switch pair S(n+1)A/B.
#pragma once
#include <cstdint>

// Route 0 to 3 selected by the converter's GPIO2..0 levels, or -1 when the
// multiplexer is disabled (no pair connected).
inline int adg1609_route(uint8_t gpio) {
    gpio &= 7;
    const int parity = (gpio ^ (gpio >> 1) ^ (gpio >> 2)) & 1;
    if (!parity) return -1;
    return int((~gpio) & 3u);
}
