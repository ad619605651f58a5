// On-chip EEPROM: 2 KiB in blocks of 16 words, accessed a word at a time.
#include "chip/chip.h"
#include "chip/hw.h"

static bool wait_done(void) {
    for (uint32_t n = 0; n < HW_POLL_LIMIT; n++) {
        if (!(hw_read(EEPROM_BASE + EEPROM_O_DONE) & EEPROM_DONE_WORKING)) return true;
        hw_idle();
    }
    return false;
}

uint32_t EEPROMInit(void) {
    SysCtlDelay(2);
    if (!wait_done()) return EEPROM_INIT_ERROR;
    if (hw_read(EEPROM_BASE + EEPROM_O_SUPP) & (EEPROM_SUPP_PRETRY | EEPROM_SUPP_ERETRY)) return EEPROM_INIT_ERROR;
    SysCtlPeripheralReset(SYSCTL_PERIPH_EEPROM0);
    SysCtlDelay(2);
    if (!wait_done()) return EEPROM_INIT_ERROR;
    if (hw_read(EEPROM_BASE + EEPROM_O_SUPP) & (EEPROM_SUPP_PRETRY | EEPROM_SUPP_ERETRY)) return EEPROM_INIT_ERROR;
    return EEPROM_INIT_OK;
}

static void seek(uint32_t address) {
    hw_write(EEPROM_BASE + EEPROM_O_BLOCK, address / (4 * EEPROM_BLOCK_WORDS));
    hw_write(EEPROM_BASE + EEPROM_O_OFFSET, (address / 4) % EEPROM_BLOCK_WORDS);
}

// Address and count are in bytes and multiples of four.
void EEPROMRead(uint32_t *data, uint32_t address, uint32_t count) {
    seek(address);
    for (uint32_t i = 0; i < count / 4; i++) {
        data[i] = hw_read(EEPROM_BASE + EEPROM_O_RDWRINC);
        address += 4;
        // The offset wraps within a block: step to the next block by hand.
        if ((address / 4) % EEPROM_BLOCK_WORDS == 0) seek(address);
    }
}

uint32_t EEPROMProgram(uint32_t *data, uint32_t address, uint32_t count) {
    if (!wait_done()) return EEPROM_DONE_WORKING;
    seek(address);
    for (uint32_t i = 0; i < count / 4; i++) {
        hw_write(EEPROM_BASE + EEPROM_O_RDWRINC, data[i]);
        if (!wait_done()) return EEPROM_DONE_WORKING;
        const uint32_t status = hw_read(EEPROM_BASE + EEPROM_O_DONE);
        if (status) return status;
        address += 4;
        if ((address / 4) % EEPROM_BLOCK_WORDS == 0) seek(address);
    }
    return 0;
}
