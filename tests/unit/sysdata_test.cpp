// The configuration record's stored image: byte offsets in the EEPROM, text
// fields bounded whatever the EEPROM holds, a blank EEPROM.
#include <gtest/gtest.h>

#include <cstring>

#include "board_fixture.h"
#include "chip/chip.h"
#include "console/uartstdio.h"
#include "base/tick.h"
#include "sampling/System.h"
#include "base/sysdata.h"

namespace {

class Record : public BoardFixture {
protected:
    void SetUp() override {
        BoardFixture::SetUp();
        SysCtlClockSet(SYSCTL_SYSDIV_4 | SYSCTL_USE_PLL | SYSCTL_XTAL_16MHZ | SYSCTL_OSC_MAIN);
        SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOA);
        UARTStdioConfig(0, 115200, PIOSC_HZ);
    }
    uint32_t stored_u32(size_t offset) const {
        const auto &b = world_.eeprom.bytes;
        const size_t i = SYSDATA_EEPROM_ADDR + offset;
        return uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 | uint32_t(b[i + 3]) << 24;
    }
};

TEST_F(Record, StoredImageIsLittleEndianAtTheRecordOffsets) {
    retrieveSysDataVariables();
    sys_data.sampling_period = 0x01020304;
    sys_data.baud_rate = 9600;
    sys_data.state = COMMAND;
    sys_data.nextWakeUp = 0xA1B2C3D4;
    sys_data.output = VERBOSE;
    sys_data.sample_aligned = 1;
    sys_data.data_cfg[21] = 0;
    strcpy(sys_data.user, "ABC");
    ASSERT_EQ(storeSysDataVariables(), 0u);
    EXPECT_EQ(stored_u32(4), 0x01020304u);
    EXPECT_EQ(stored_u32(340), 9600u);
    EXPECT_EQ(stored_u32(308), uint32_t(COMMAND));
    EXPECT_EQ(stored_u32(312), 0xA1B2C3D4u);
    const auto &b = world_.eeprom.bytes;
    EXPECT_EQ(b[SYSDATA_EEPROM_ADDR + 300], VERBOSE);
    EXPECT_EQ(b[SYSDATA_EEPROM_ADDR + 335], 1);
    EXPECT_EQ(b[SYSDATA_EEPROM_ADDR + 344 + 21], 0);
    EXPECT_EQ(std::string((const char *)&b[SYSDATA_EEPROM_ADDR + 324]), "ABC");
    // Nothing outside the record is written.
    EXPECT_EQ(b[SYSDATA_EEPROM_ADDR - 1], 0xFF);
    EXPECT_EQ(b[SYSDATA_EEPROM_ADDR + SYSDATA_SIZE], 0xFF);
}

TEST_F(Record, TextFieldsEndWithinTheirWidth) {
    for (size_t i = 0; i < SYSDATA_SIZE; i++) world_.eeprom.bytes[SYSDATA_EEPROM_ADDR + i] = 'A';
    retrieveSysDataVariables();
    EXPECT_EQ(strlen(sys_data.fileName), sizeof sys_data.fileName - 1);
    EXPECT_EQ(strlen(sys_data.sensor_name), sizeof sys_data.sensor_name - 1);
    EXPECT_EQ(strlen(sys_data.pump_SN), sizeof sys_data.pump_SN - 1);
    EXPECT_EQ(strlen(sys_data.user), sizeof sys_data.user - 1);
}

TEST_F(Record, BlankEepromGivesTheFactorySettings) {
    for (size_t i = 0; i < SYSDATA_SIZE; i++) world_.eeprom.bytes[SYSDATA_EEPROM_ADDR + i] = 0xFF;
    retrieveSysDataVariables();
    systemData factory;
    sysdata_factory_defaults(&factory);
    EXPECT_EQ(memcmp(&sys_data, &factory, sizeof factory), 0);
    run_for(100 * kMs);
    EXPECT_NE(take_output().find("EEPROM holds no settings: using factory defaults."), std::string::npos);
}

TEST_F(Record, EepromInitialisationErrorIsReportedAndTheReadStillHappens) {
    world_.eeprom.fail_init = true;
    world_.eeprom.bytes[SYSDATA_EEPROM_ADDR + 4] = 42;
    retrieveSysDataVariables();
    EXPECT_EQ(sys_data.sampling_period & 0xFF, 42u);
    run_for(100 * kMs);
    EXPECT_NE(take_output().find("EEPROM Initialization error.\r\n"), std::string::npos);
}

}  // namespace
