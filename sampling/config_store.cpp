#include "sampling/config_store.h"

#include <string.h>

#include "base/eeprom_map.h"
#include "base/settings.h"
#include "base/stored_record.h"
#include "chip/chip.h"
#include "console/console_io.h"
#include "sampling/deployment_state.h"
#include "storage/sd_card.h"

static StoredCursor s_cursor;

static const StoredRecordPlace &kPlace = kSettingsPlace;

// What loading found, logged once the card is up (the log is a file on it).
enum { MAX_FINDINGS = 2 };
static const char *s_findings[MAX_FINDINGS];
static unsigned s_finding_count;

static void found(const char *console, const char *log) {
    UPRINTF("%s", console);
    if (s_finding_count < MAX_FINDINGS) s_findings[s_finding_count++] = log;
}

// Every rule applied, each change named on the console with `prefix`.
static void enforce(systemData *rec, const char *prefix) {
    const SettingsFixes fixes = settings_enforce(rec);
    for (unsigned i = 0; i < fixes.count && i < SETTINGS_MAX_FIXES; i++)
        UPRINTF("%s %s %s: factory value used.\n", prefix, fixes.fix[i].field, fixes.fix[i].why);
}

void settings_set(const systemData &edited) {
    systemData rec = edited;
    enforce(&rec, "Setting");
    settings_replace(rec);
}

// An earlier build's record: the first copy's place holds a record, and
// nothing of this build's format was ever written (its trailer and the
// second copy are erased).
static bool earlier_record(const systemData *rec) {
    if (stored_bytes_blank((const uint8_t *)rec, sizeof *rec)) return false;
    uint32_t word;
    for (uint32_t a = EEPROM_SETTINGS_COPY0 + sizeof *rec; a < EEPROM_SETTINGS_COPY0 + sizeof *rec + STORED_TRAILER_BYTES;
         a += 4) {
        EEPROMRead(&word, a, 4);
        if (word != 0xFFFFFFFFu) return false;
    }
    for (uint32_t a = EEPROM_SETTINGS_COPY1; a < EEPROM_SETTINGS_COPY1 + sizeof *rec + STORED_TRAILER_BYTES; a += 4) {
        EEPROMRead(&word, a, 4);
        if (word != 0xFFFFFFFFu) return false;
    }
    return true;
}

void retrieveSysDataVariables(void) {
    SysCtlPeripheralEnable(SYSCTL_PERIPH_EEPROM0);
    if (EEPROMInit() != EEPROM_INIT_OK) UPRINTF("EEPROM Initialization error.\n");
    s_finding_count = 0;
    static systemData s_loaded;  // too large for the start-up's stack
    systemData &rec = s_loaded;
    const StoredLoad load = stored_record_load(kPlace, &rec, &s_cursor);
    uint32_t earlier_state[4];
    bool take_over = false;
    if (load.found) {
        if (load.any_damaged())
            found("EEPROM settings: one copy damaged, the other used.\n", "EEPROM settings: one copy damaged.");
    } else {
        EEPROMRead((uint32_t *)&rec, EEPROM_SETTINGS_COPY0, sizeof rec);
        if (earlier_record(&rec)) {
            // Stored by an earlier build, without a check word: taken once
            // through every rule, then stored with it, its deployment state
            // moved to the state's own store.
            memcpy(earlier_state, rec.earlier_state, sizeof earlier_state);
            take_over = true;
        } else if (load.any_damaged()) {
            sysdata_factory_defaults(&rec);
            found("EEPROM settings damaged: using factory defaults.\n", "EEPROM settings damaged: factory settings used.");
        } else {
            // A never-programmed EEPROM: the factory settings make a new unit
            // usable; they are stored at the next hibernation or menu exit.
            sysdata_factory_defaults(&rec);
            UPRINTF("EEPROM holds no settings: using factory defaults.\n");
        }
    }
    enforce(&rec, "EEPROM setting");
    memset(rec.earlier_state, 0, sizeof rec.earlier_state);
    settings_replace(rec);

    switch (deployment_state_load(take_over ? earlier_state : nullptr)) {
    case DEPLOYMENT_ONE_COPY_DAMAGED:
        found("EEPROM deployment state: one copy damaged, the other used.\n",
              "EEPROM deployment state: one copy damaged.");
        break;
    case DEPLOYMENT_DAMAGED:
        found("EEPROM deployment state damaged: no deployment running.\n", "EEPROM deployment state damaged.");
        break;
    default: break;
    }
    if (take_over) {
        UPRINTF("EEPROM settings of an earlier build: checked, stored with a check word.\n");
        if (storeSysDataVariables() != 0) UPRINTF("Error storing system data.\n");
    }
}

void report_stored_state_findings(void) {
    for (unsigned i = 0; i < s_finding_count; i++) error_store((const unsigned char *)s_findings[i]);
    s_finding_count = 0;
}

uint32_t settings_store(void) { return stored_record_save(kPlace, &settings(), &s_cursor); }

uint32_t storeSysDataVariables(void) {
    const uint32_t status = settings_store();
    if (status != 0) return status;
    return deployment_state_store();
}
