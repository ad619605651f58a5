// The stored settings and deployment state: the copies' layout in the
// EEPROM, the rules applied to a record whatever way it came in, a power cut
// at every word of a store, damaged copies, and the images of earlier builds
// (the settings record at 0x400 with the deployment state in it and no check
// word).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/eeprom_map.h"
#include "base/settings.h"
#include "base/stored_record.h"
#include "base/sysdata.h"
#include "base/tick.h"
#include "board_fixture.h"
#include "chip/chip.h"
#include "console/uartstdio.h"
#include "sampling/config_store.h"
#include "sampling/deployment_state.h"

namespace {

const StoredRecordPlace &kSettings = kSettingsPlace;
const StoredRecordPlace &kState = kStatePlace;

systemData factory_record() {
    systemData f;
    sysdata_factory_defaults(&f);
    return f;
}

class Stored : public BoardFixture {
protected:
    void SetUp() override {
        BoardFixture::SetUp();
        SysCtlClockSet(SYSCTL_SYSDIV_4 | SYSCTL_USE_PLL | SYSCTL_XTAL_16MHZ | SYSCTL_OSC_MAIN);
        SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOA);
        UARTStdioConfig(0, 115200, PIOSC_HZ);
        erase();
    }
    uint8_t *at(uint32_t address) { return &world_.eeprom.bytes[address]; }
    void erase() { std::memset(at(0), 0xFF, world_.eeprom.bytes.size()); }
    // A record as one of this build's copies.
    template <typename T>
    void put_copy(const StoredRecordPlace &place, int copy, const T &rec, uint32_t revision) {
        std::vector<uint8_t> bytes(sizeof rec + STORED_TRAILER_BYTES);
        stored_encode(place, &rec, revision, bytes.data());
        std::memcpy(at(place.copy_address[copy]), bytes.data(), bytes.size());
    }
    // A record as an earlier build stored it: at 0x400, the deployment state
    // inside, no check word.
    void put_earlier(const systemData &rec) { std::memcpy(at(EEPROM_SETTINGS_COPY0), &rec, sizeof rec); }
    // Loads, and returns what the console said.
    std::string load() {
        retrieveSysDataVariables();
        run_for(100 * kMs);
        return take_output();
    }
    bool same(const systemData &a, const systemData &b) { return std::memcmp(&a, &b, sizeof a) == 0; }
};

TEST_F(Stored, ACopyIsTheRecordAtItsOffsetsThenKindRevisionAndCrc) {
    put_copy(kSettings, 0, factory_record(), 1);
    load();
    systemData s = settings();
    s.sampling_period = 0x0102;
    s.output = VERBOSE;
    strcpy(s.user, "ABC");
    settings_set(s);
    ASSERT_EQ(settings_store(), 0u);
    // The second copy, revision 2: the record byte for byte, then the trailer.
    const uint8_t *c = at(EEPROM_SETTINGS_COPY1);
    EXPECT_EQ(stored_word_at(c + 4), 0x0102u);
    EXPECT_EQ(c[300], VERBOSE);
    EXPECT_EQ(std::string((const char *)c + 324), "ABC");
    EXPECT_EQ(stored_word_at(c + 376), STORED_KIND_SETTINGS);
    EXPECT_EQ(stored_word_at(c + 380), 2u);
    EXPECT_EQ(stored_word_at(c + 384), stored_crc32(0, c, 384));
    // The first copy is left as it was; nothing past the copies is written.
    EXPECT_EQ(stored_word_at(at(EEPROM_SETTINGS_COPY0) + 380), 1u);
    EXPECT_EQ(*at(EEPROM_SETTINGS_COPY1 + 388), 0xFF);
    EXPECT_EQ(*at(EEPROM_SETTINGS_COPY0 + 388), 0xFF);
}

TEST_F(Stored, AStoreWritesOnlyWhatChangedAndNothingWhenNothingDid) {
    put_copy(kSettings, 0, factory_record(), 1);
    load();
    // One sample's changes: the sample count and the next wake-up.
    auto sample = [] {
        deployment_count_sample();
        deployment_schedule_next();
    };
    sample();
    ASSERT_EQ(storeSysDataVariables(), 0u);  // the first stores fill each copy of the state
    sample();
    ASSERT_EQ(storeSysDataVariables(), 0u);
    uint64_t programs = world_.eeprom.programs();
    ASSERT_EQ(storeSysDataVariables(), 0u);
    EXPECT_EQ(world_.eeprom.programs(), programs) << "nothing changed";

    // Into the older copy, two samples behind: the two words and the trailer's
    // revision and check word.
    sample();
    ASSERT_EQ(storeSysDataVariables(), 0u);
    EXPECT_EQ(world_.eeprom.programs() - programs, 4u);

    world_.eeprom.fail_program = true;
    deployment_count_sample();
    EXPECT_NE(storeSysDataVariables(), 0u) << "a refused program is reported";
}

// A power cut at every word of a store, the words that differ and the
// trailer: the next start finds the old record or the new one, whole.
TEST_F(Stored, APowerCutAtEveryWordOfAStoreLeavesTheOldOrTheNewRecord) {
    systemData old_settings = factory_record();
    systemData new_settings = old_settings;
    new_settings.sampling_period = 12;
    new_settings.pumpon_time = 3;
    strcpy(new_settings.fileName, "NEWFILE.TXT");
    new_settings.Eo_int_25C = -1.0f;
    const DeploymentState old_state = {DEPLOYED, 1000, 50, 7};
    const DeploymentState new_state = {DEPLOYED, 1012, 50, 8};
    int outcomes[2] = {0, 0};
    for (int64_t cut = 0;; cut++) {
        erase();
        put_copy(kSettings, 0, old_settings, 41);
        put_copy(kState, 1, old_state, 9);
        load();
        settings_set(new_settings);
        deployment_count_sample();
        deployment_schedule_next();
        world_.eeprom.programs_until_cut = cut;
        const bool whole = storeSysDataVariables() == 0;
        world_.eeprom.programs_until_cut = -1;
        world_.eeprom.fail_program = false;
        const std::string said = load();
        const bool settings_new = same(settings(), new_settings);
        EXPECT_TRUE(settings_new || same(settings(), old_settings)) << "cut " << cut;
        const DeploymentState &d = deployment();
        const bool state_new = std::memcmp(&d, &new_state, sizeof d) == 0;
        EXPECT_TRUE(state_new || std::memcmp(&d, &old_state, sizeof d) == 0) << "cut " << cut;
        EXPECT_TRUE(!state_new || settings_new) << "the settings are stored first";
        EXPECT_EQ(said.find("factory"), std::string::npos) << "cut " << cut << ": " << said;
        outcomes[settings_new]++;
        if (whole) {
            EXPECT_TRUE(settings_new && state_new);
            break;
        }
    }
    EXPECT_GT(outcomes[0], 5) << "cuts that kept the old settings";
    EXPECT_GT(outcomes[1], 1) << "cuts within the state's store";
}

// A torn word (the cut in the middle of a program) or a bit gone bad: the
// copy fails its check and the other one is used, which the console and the
// error log say; with both gone, the factory settings and no deployment.
TEST_F(Stored, ADamagedCopyIsNeverUsed) {
    systemData older = factory_record();
    systemData newer = older;
    newer.sampling_period = 1200;
    const DeploymentState state = {DEPLOYED, 5000, 0, 3};
    struct Case {
        const char *name;
        uint32_t damaged[2];  // addresses of bytes to flip (0: none)
        bool want_newer, want_factory;
        const char *message;
    } cases[] = {
        {"newer copy torn", {EEPROM_SETTINGS_COPY1 + 8, 0}, false, false,
         "EEPROM settings: one copy damaged, the other used.\r\n"},
        {"older copy rotten", {EEPROM_SETTINGS_COPY0 + 380, 0}, true, false,
         "EEPROM settings: one copy damaged, the other used.\r\n"},
        {"both", {EEPROM_SETTINGS_COPY0 + 40, EEPROM_SETTINGS_COPY1 + 384}, false, true,
         "EEPROM settings damaged: using factory defaults.\r\n"},
        {"state's both", {EEPROM_STATE_COPY0 + 4, EEPROM_STATE_COPY1 + 4}, true, false,
         "EEPROM deployment state damaged: no deployment running.\r\n"},
    };
    for (const Case &c : cases) {
        erase();
        put_copy(kSettings, 0, older, 6);
        put_copy(kSettings, 1, newer, 7);
        put_copy(kState, 0, state, 1);
        put_copy(kState, 1, state, 2);
        for (uint32_t a : c.damaged)
            if (a) *at(a) ^= 0x10;
        const std::string said = load();
        EXPECT_NE(said.find(c.message), std::string::npos) << c.name << ": " << said;
        const systemData want = c.want_factory ? factory_record() : c.want_newer ? newer : older;
        EXPECT_TRUE(same(settings(), want)) << c.name;
    }
    EXPECT_TRUE(deployment_is(IDLE));
}

// What every way in shares: a record that breaks a rule between fields is
// corrected the same way, the fields concerned taking their factory values,
// and the console names each; a field out of its range likewise. Run for a
// record stored with its check word (a tool's, a scenario line's) and for an
// earlier build's record.
TEST_F(Stored, EveryRuleCorrectsTheFieldsItConcernsWithAMessage) {
    struct Case {
        const char *name;
        void (*edit)(systemData *);
        std::vector<std::string> messages;  // "field why"
    } cases[] = {
        {"period shorter than a sample", [](systemData *r) { r->sampling_period = 5; },
         {"sampling_period shorter than one sample"}},
        {"aligned, period not dividing the hour",
         [](systemData *r) {
             r->sample_aligned = 1;
             r->sampling_period = 19;
         },
         {"sample_aligned needs a sampling period that divides the hour"}},
        {"aligned, polled",
         [](systemData *r) {
             r->sample_aligned = 1;
             r->sampling_period = 0;
         },
         {"sample_aligned needs a sampling period that divides the hour"}},
        {"a sample longer than even the factory period",
         [](systemData *r) {
             r->sampling_period = 900;
             r->pumpon_time = 3000;
         },
         {"sampling_period shorter than one sample", "pumpon_time makes one sample longer than the sampling period",
          "sample_average makes one sample longer than the sampling period",
          "Vint_sps makes one sample longer than the sampling period"}},
        {"out of range", [](systemData *r) { r->pumpon_time = 3601; }, {"pumpon_time out of range"}},
        {"unterminated name", [](systemData *r) { memset(r->fileName, 'A', sizeof r->fileName); },
         {"fileName out of range"}},
        {"text unterminated within its width, a zero right after",
         [](systemData *r) {
             memset(r->user, 'Z', sizeof r->user);
             r->GMT = 0;
         },
         {"user out of range"}},
        {"a data field flag that is neither 0 nor 1", [](systemData *r) { r->data_cfg[2] = 2; },
         {"data_cfg out of range"}},
        {"control byte in the name", [](systemData *r) { strcpy(r->fileName, "DA\x7F" "A.TXT"); },
         {"fileName out of range"}},
        {"within every rule", [](systemData *r) { r->sampling_period = 60; }, {}},
        {"polled, not aligned", [](systemData *r) { r->sampling_period = 0; }, {}},
    };
    for (bool earlier : {false, true}) {
        for (const Case &c : cases) {
            systemData rec = factory_record();
            rec.Eo_ext_25C = -1.2f;  // a valid setting that is not the factory one stays
            c.edit(&rec);
            systemData want = rec;
            (void)settings_enforce(&want);
            erase();
            if (earlier) put_earlier(rec);
            else put_copy(kSettings, 0, rec, 3);
            const std::string said = load();
            for (const std::string &m : c.messages)
                EXPECT_NE(said.find("EEPROM setting " + m + ": factory value used.\r\n"), std::string::npos)
                    << c.name << (earlier ? " (earlier build)" : "") << ": " << said;
            size_t named = 0;
            for (size_t at = said.find("EEPROM setting "); at != std::string::npos; at = said.find("EEPROM setting ", at + 1))
                named++;
            EXPECT_EQ(named, c.messages.size()) << c.name << ": " << said;
            EXPECT_TRUE(same(settings(), want)) << c.name;
            EXPECT_EQ(settings().Eo_ext_25C, -1.2f) << c.name;
            systemData again = settings();
            EXPECT_EQ(settings_enforce(&again).count, 0u) << c.name << ": a corrected record keeps every rule";
        }
    }
}

// Random bytes as an earlier build's record: the rules leave a record that
// keeps them all.
TEST_F(Stored, RandomBytesGiveAUsableRecord) {
    uint32_t x = 12345;
    for (int round = 0; round < 20; round++) {
        erase();
        for (size_t i = 0; i < SYSDATA_SIZE; i++) {
            x = x * 1103515245u + 12345u;
            *at(EEPROM_SETTINGS_COPY0 + uint32_t(i)) = uint8_t(x >> 16);
        }
        load();
        systemData s = settings();
        EXPECT_EQ(settings_enforce(&s).count, 0u) << "round " << round;
    }
}

// An image of an earlier build, taken from a unit in mid-deployment: the
// settings and the deployment state come over, are stored with their check
// words once, and load without a word from then on.
TEST_F(Stored, AnEarlierBuildsImageIsTakenOverOnce) {
    systemData rec = factory_record();
    rec.sampling_period = 300;
    strcpy(rec.fileName, "CRUISE1.TXT");
    const uint32_t earlier_state[4] = {DEPLOYED, 3900001234u, 4321, 57};
    std::memcpy(rec.earlier_state, earlier_state, sizeof earlier_state);
    rec.reserved304[0] = 1;  // a diagnostic flag of the time, which nothing reads
    put_earlier(rec);
    const std::string first = load();
    EXPECT_NE(first.find("EEPROM settings of an earlier build: checked, stored with a check word.\r\n"),
              std::string::npos)
        << first;
    EXPECT_EQ(settings().sampling_period, 300u);
    EXPECT_STREQ(settings().fileName, "CRUISE1.TXT");
    EXPECT_TRUE(deployment_is(DEPLOYED));
    EXPECT_EQ(deployment().next_wake_up, 3900001234u);
    EXPECT_EQ(deployment().next_gdata_offset, 4321u);
    EXPECT_EQ(deployment().samples_taken, 57u);
    uint32_t revision;
    EXPECT_TRUE(stored_copy_valid(kSettings, at(EEPROM_SETTINGS_COPY0), &revision));
    EXPECT_TRUE(stored_copy_valid(kState, at(EEPROM_STATE_COPY0), &revision));

    const systemData taken = settings();
    const std::string second = load();
    EXPECT_EQ(second, "") << "loads quietly from then on";
    EXPECT_TRUE(same(settings(), taken));
    EXPECT_EQ(deployment().samples_taken, 57u);
}

TEST_F(Stored, BlankEepromGivesTheFactorySettingsAndNoDeployment) {
    const std::string said = load();
    EXPECT_TRUE(same(settings(), factory_record()));
    EXPECT_TRUE(deployment_is(IDLE));
    EXPECT_NE(said.find("EEPROM holds no settings: using factory defaults."), std::string::npos);
    EXPECT_EQ(said.find("damaged"), std::string::npos) << said;
}

TEST_F(Stored, EepromInitialisationErrorIsReportedAndTheReadStillHappens) {
    systemData rec = factory_record();
    rec.sampling_period = 1800;
    put_copy(kSettings, 1, rec, 2);
    world_.eeprom.fail_init = true;
    const std::string said = load();
    EXPECT_EQ(settings().sampling_period, 1800u);
    EXPECT_NE(said.find("EEPROM Initialization error.\r\n"), std::string::npos);
}

}  // namespace
