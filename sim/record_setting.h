// Fields of the stored configuration record by name, for the scenario line
// `setting NAME VALUE`: the value is encoded as the record stores it, and
// checked against the range the firmware's menus accept.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Encodes VALUE (a number, or a double-quoted text for text fields) for the
// field NAME: its offset in the record and its bytes. False with a message
// when the field is unknown or the value does not fit it.
bool encode_setting(const std::string &name, const std::string &value, size_t *offset, std::vector<uint8_t> *bytes,
                    std::string *error);
