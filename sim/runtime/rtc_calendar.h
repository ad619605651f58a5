// Calendar text for the simulator's own messages and options.
#pragma once
#include <cstdint>
#include <string>

std::string rtc_format(uint32_t seconds);  // "YYYY-MM-DD HH:MM:SS"
// Parses "YYYY-MM-DD HH:MM:SS" (2000 to 2136, the dates the firmware's
// calendar reads from the 32-bit count); false when malformed.
bool rtc_parse(const std::string &text, uint32_t *seconds);
