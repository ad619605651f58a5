// The configuration record's stored image: byte offsets in the EEPROM, a
// blank EEPROM, a record that is not blank but wrong, and stores that program
// only the words that change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "board_fixture.h"
#include "chip/chip.h"
#include "console/uartstdio.h"
#include "base/settings.h"
#include "base/tick.h"
#include "sampling/config_store.h"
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

struct BadField {
    const char *name;  // as the console names it
    size_t offset;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> u32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
// A text field's bytes: the text and its terminator.
std::vector<uint8_t> text(const std::string &t) {
    std::vector<uint8_t> v(t.begin(), t.end());
    v.push_back(0);
    return v;
}
std::vector<uint8_t> f32(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    return u32(v);
}

std::vector<uint8_t> unterminated(size_t width) {
    std::vector<uint8_t> v(width, 'T');
    v.push_back(0);
    return v;
}

TEST_F(Record, FieldOutsideWhatItsMenuAcceptsTakesItsFactoryValue) {
    const BadField cases[] = {
        {"low_batt_volt", 0, f32(30.5f)},
        {"low_batt_volt", 0, f32(NAN)},
        {"sampling_period", 4, u32(uint32_t(-2014714313))},
        {"sample_average", 8, u32(1388599335)},
        {"sample_average", 8, u32(uint32_t(-1))},
        {"pumpon_time", 16, u32(3601)},
        {"TCOffset", 20, f32(-2.5f)},
        {"Eo_ext_25C", 24, f32(INFINITY)},
        {"Eo_int_25C", 28, f32(7.0f)},
        {"fileName", 36, std::vector<uint8_t>(80, 'A')},
        // names the card cannot take as the data file, and the unit's own files
        {"fileName", 36, text("deployment1.txt")},
        {"fileName", 36, text("my file.csv")},
        {"fileName", 36, text("DATA.")},
        {"fileName", 36, text("\xE5" "ATA.TXT")},
        {"fileName", 36, text("")},
        {"fileName", 36, text("SNAPSHOT.TXT")},
        {"fileName", 36, text("Error.txt")},
        {"user", 324, std::vector<uint8_t>(10, 'Z')},
        // Unterminated within the width, though the next byte is a zero.
        {"fileName", 36, unterminated(80)},
        {"pump_SN", 256, unterminated(30)},
        {"user", 324, unterminated(10)},
        {"press_full_scale", 288, u32(200)},
        {"Vint_gain", 292, u32(3)},
        {"Vint_sps", 296, u32(25)},
        {"output", 300, {7}},
        {"data_cfg", 344, {1, 1, 2}},
    };
    systemData factory;
    sysdata_factory_defaults(&factory);
    for (const BadField &c : cases) {
        systemData stored = factory;
        stored.Eo_ext_25C = -1.2f;  // a valid setting that is not the factory one stays
        memcpy((uint8_t *)&stored + c.offset, c.bytes.data(), c.bytes.size());
        memcpy(&world_.eeprom.bytes[SYSDATA_EEPROM_ADDR], &stored, sizeof stored);
        const uint64_t programs = world_.eeprom.programs();
        retrieveSysDataVariables();
        run_for(100 * kMs);
        const std::string out = take_output();
        const SettingField *f = setting_find(c.name);
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_EQ(memcmp((uint8_t *)&sys_data + f->offset, (uint8_t *)&factory + f->offset, f->width), 0) << c.name;
        if (f->offset != offsetof(systemData, Eo_ext_25C)) EXPECT_EQ(sys_data.Eo_ext_25C, -1.2f) << c.name;
        EXPECT_NE(out.find(std::string("EEPROM setting ") + c.name + " out of range: factory value used.\r\n"),
                  std::string::npos)
            << c.name << ": " << out;
        EXPECT_EQ(out.find("EEPROM setting ", out.find("EEPROM setting ") + 1), std::string::npos)
            << c.name << ": only that field is named: " << out;
        EXPECT_EQ(world_.eeprom.programs(), programs) << c.name << ": the EEPROM is written at the next store only";
    }
}

// Deployment state and scratch values are nobody's settings: whatever they
// hold (a converter fault leaves a NaN deviation), the load keeps them
// without a word.
TEST_F(Record, FieldsNoOperatorSetsAreNotJudged) {
    systemData stored;
    sysdata_factory_defaults(&stored);
    stored.AD24_std = NAN;
    stored.default_sal = -INFINITY;
    stored.averaging_interval = 0xDEADBEEF;
    stored.test_mode = -7;
    stored.state = 0x55;
    stored.nextWakeUp = 0xFFFFFFFF;
    stored.current_sample = 0xFFFFFFFF;
    memcpy(&world_.eeprom.bytes[SYSDATA_EEPROM_ADDR], &stored, sizeof stored);
    retrieveSysDataVariables();
    run_for(100 * kMs);
    EXPECT_EQ(take_output().find("EEPROM setting "), std::string::npos);
    EXPECT_EQ(memcmp(&sys_data, &stored, sizeof stored), 0);
}

// Samples aligned to the hour need a period that divides it: a stored
// record pairing the two wrongly takes the factory period, as the menu
// would have refused it.
TEST_F(Record, AlignedPeriodThatDoesNotDivideTheHourTakesTheFactoryPeriod) {
    systemData stored;
    sysdata_factory_defaults(&stored);
    stored.sample_aligned = 1;
    stored.sampling_period = 7;
    memcpy(&world_.eeprom.bytes[SYSDATA_EEPROM_ADDR], &stored, sizeof stored);
    retrieveSysDataVariables();
    systemData factory;
    sysdata_factory_defaults(&factory);
    EXPECT_EQ(sys_data.sampling_period, factory.sampling_period);
    EXPECT_EQ(sys_data.sample_aligned, 1);
    run_for(100 * kMs);
    EXPECT_NE(take_output().find("EEPROM setting sampling_period out of range: factory value used."), std::string::npos);
}

TEST_F(Record, RandomBytesGiveAUsableRecord) {
    uint32_t x = 12345;
    for (size_t i = 0; i < SYSDATA_SIZE; i++) {
        x = x * 1103515245u + 12345u;
        world_.eeprom.bytes[SYSDATA_EEPROM_ADDR + i] = uint8_t(x >> 16);
    }
    retrieveSysDataVariables();
    for (unsigned i = 0; i < kSettingFieldCount; i++)
        EXPECT_TRUE(setting_field_valid(&sys_data, &kSettingFields[i])) << kSettingFields[i].name;
}

TEST_F(Record, StoreProgramsOnlyTheWordsThatDiffer) {
    retrieveSysDataVariables();
    ASSERT_EQ(storeSysDataVariables(), 0u);
    uint64_t programs = world_.eeprom.programs();
    ASSERT_EQ(storeSysDataVariables(), 0u);
    EXPECT_EQ(world_.eeprom.programs(), programs) << "nothing changed";

    // One sample's changes: the sample number, the next wake-up, the scratch deviation.
    sys_data.current_sample += 1;
    sys_data.nextWakeUp += 600;
    sys_data.AD24_std = 0.25f;
    ASSERT_EQ(storeSysDataVariables(), 0u);
    EXPECT_EQ(world_.eeprom.programs() - programs, 3u);
    EXPECT_EQ(stored_u32(320), sys_data.current_sample);
    EXPECT_EQ(stored_u32(312), sys_data.nextWakeUp);
    systemData back;
    memcpy(&back, &world_.eeprom.bytes[SYSDATA_EEPROM_ADDR], sizeof back);
    EXPECT_EQ(memcmp(&back, &sys_data, sizeof back), 0);

    // A refused program is still reported.
    world_.eeprom.fail_program = true;
    sys_data.current_sample += 1;
    EXPECT_NE(storeSysDataVariables(), 0u);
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
