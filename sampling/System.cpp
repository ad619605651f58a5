#include "sampling/System.h"

#include <string.h>

#include "chip/chip.h"
#include "console/IO.h"
#include "base/sysdata.h"

// Text fields of the stored record must end within their width whatever
// bytes the EEPROM holds; the last byte of each is forced to zero.
static void terminate_text_fields(systemData *rec) {
    rec->fileName[sizeof rec->fileName - 1] = 0;
    rec->sensor_name[sizeof rec->sensor_name - 1] = 0;
    rec->durafet_SN[sizeof rec->durafet_SN - 1] = 0;
    rec->capadap_SN[sizeof rec->capadap_SN - 1] = 0;
    rec->ISE_SN[sizeof rec->ISE_SN - 1] = 0;
    rec->pelorin_SN[sizeof rec->pelorin_SN - 1] = 0;
    rec->pump_SN[sizeof rec->pump_SN - 1] = 0;
    rec->user[sizeof rec->user - 1] = 0;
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
    terminate_text_fields(&sys_data);
}

uint32_t storeSysDataVariables(void) {
    return EEPROMProgram((uint32_t *)&sys_data, SYSDATA_EEPROM_ADDR, sizeof sys_data);
}
