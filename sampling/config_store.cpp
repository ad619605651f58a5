#include "sampling/config_store.h"

#include <string.h>

#include "chip/chip.h"
#include "console/console_io.h"
#include "base/settings.h"
#include "base/sysdata.h"

// A record that is not blank but wrong (a corrupted EEPROM, a record of
// another build): every field the menus set is checked against what they
// accept, and one outside it takes its factory value. Text fields then end
// within their width whatever bytes the EEPROM holds. Only RAM changes; the
// EEPROM keeps its bytes until the next store.
static void replace_invalid_fields(systemData *rec) {
    systemData factory;
    sysdata_factory_defaults(&factory);
    for (unsigned i = 0; i < kSettingFieldCount; i++) {
        const SettingField *f = &kSettingFields[i];
        if (setting_field_valid(rec, f)) continue;
        memcpy((unsigned char *)rec + f->offset, (const unsigned char *)&factory + f->offset, f->width);
        UPRINTF("EEPROM setting %s out of range: factory value used.\n", f->name);
    }
}

static bool record_blank(const systemData *rec) {
    const unsigned char *p = (const unsigned char *)rec;
    for (unsigned i = 0; i < sizeof *rec; i++)
        if (p[i] != 0xFF) return false;
    return true;
}

void retrieveSysDataVariables(void) {
    SysCtlPeripheralEnable(SYSCTL_PERIPH_EEPROM0);
    if (EEPROMInit() != EEPROM_INIT_OK) UPRINTF("EEPROM Initialization error.\n");
    EEPROMRead((uint32_t *)&sys_data, SYSDATA_EEPROM_ADDR, sizeof sys_data);
    if (record_blank(&sys_data)) {
        // A never-programmed EEPROM: start from the factory settings so that a
        // new unit is usable; they are stored at the next hibernation or menu exit.
        sysdata_factory_defaults(&sys_data);
        UPRINTF("EEPROM holds no settings: using factory defaults.\n");
    }
    replace_invalid_fields(&sys_data);
}

// Only the words whose value differs from what the EEPROM holds are
// programmed: a deployment changes a few words per sample, and each program
// wears the part.
uint32_t storeSysDataVariables(void) {
    const uint32_t *words = (const uint32_t *)&sys_data;
    for (uint32_t i = 0; i < sizeof sys_data / 4; i++) {
        const uint32_t address = SYSDATA_EEPROM_ADDR + 4 * i;
        uint32_t held;
        EEPROMRead(&held, address, 4);
        if (held == words[i]) continue;
        uint32_t word = words[i];
        const uint32_t status = EEPROMProgram(&word, address, 4);
        if (status != 0) return status;
    }
    return 0;
}
