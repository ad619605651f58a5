// The configuration record's fields by name, for the scenario line
// `setting NAME VALUE`. The field table is the firmware's own
// (base/settings.h: offset, type, width, accepted values), copied out of the
// firmware when it is loaded, so that the simulator does not run firmware
// code for it; a text field's own check is the header's inline rule.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/settings.h"

class EepromStore;

class SettingTable {
public:
    // Copies a field table (names, accepted sets and all).
    void load(const SettingField *fields, unsigned count);
    bool loaded() const { return !fields_.empty(); }

    // Encodes VALUE for the field NAME as the record stores it: a number, a
    // double-quoted text for a text field, a word of 0 and 1 digits for
    // flags. False with a message when the field is unknown or does not
    // accept the value.
    bool encode(const std::string &name, const std::string &value, size_t *offset, std::vector<uint8_t> *bytes,
                std::string *error) const;

private:
    struct Field {
        std::string name;
        SettingField field;  // its name and values pointers are not used
        std::vector<int32_t> values;
    };
    std::vector<Field> fields_;
};

// The settings record's copy as the firmware stores it (record and trailer,
// base/stored_record.h), at `revision`.
std::vector<uint8_t> settings_copy_bytes(const systemData &rec, uint32_t revision);
// Changes `bytes` at `offset` of the settings record in the EEPROM as the
// firmware's own store would: the newest whole copy (else what the first
// copy's place holds, an earlier build's record or erased bytes) is changed
// and written as the other copy with the next revision.
void store_setting_bytes(EepromStore &eeprom, size_t offset, const std::vector<uint8_t> &bytes);
// Changes where the next "gdata" starts in the deployment state's store, as
// the firmware's own store would (a never-stored state is idle).
void store_gdata_offset(EepromStore &eeprom, uint32_t offset);
