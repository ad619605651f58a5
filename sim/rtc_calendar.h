// Calendar text for the simulator's own messages and options.
#pragma once
#include <cstdint>
#include <string>

std::string rtc_format(uint32_t seconds);  // "YYYY-MM-DD HH:MM:SS"
// Parses "YYYY-MM-DD HH:MM:SS" (1900 to 2036); false when malformed.
bool rtc_parse(const std::string &text, uint32_t *seconds);
