// The settings and the deployment state as stored in the EEPROM: each a
// pair of checked copies (base/stored_record.h), so that a power cut during
// a store leaves the old record or the new one, whole.
//
// The settings are read everywhere through settings(), a read-only view,
// and changed only through settings_set(), which applies the rules of
// base/settings.h; they reach the EEPROM at a menu's exit and before every
// hibernation. The deployment state has its owner in deployment_state.h.
#pragma once
#include <stdint.h>

#include "base/sysdata.h"

// Makes `edited` the settings in RAM, with every rule applied: a field that
// breaks one takes its factory value and the console says so.
void settings_set(const systemData &edited);

// Loads the settings and the deployment state at start-up (with their
// messages): the newer whole copy of each; else an earlier build's record,
// checked by the rules and stored again with its check word; else the
// factory settings and an idle state.
void retrieveSysDataVariables(void);
// What loading found wrong, for the error log once the card is up.
void report_stored_state_findings(void);
// Stores the settings if they changed since they were last stored, then the
// deployment state; 0 on success, else the EEPROM's status.
[[nodiscard]] uint32_t storeSysDataVariables(void);
// Stores the settings alone (a menu's exit).
[[nodiscard]] uint32_t settings_store(void);
