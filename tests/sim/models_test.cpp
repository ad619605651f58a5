// The peripheral models behave as the register description says where the
// chip is strict: a peripheral whose clock is off faults, the commit lock
// holds the JTAG and NMI pins, the part has 14 GPIO ports, the main
// oscillator's power-up is latched in the raw status, the card hears no
// identification command clocked above 400 kHz, and the ADC's FIFO status
// shows its pointers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "board/board.h"
#include "chip/tm4c123.h"
#include "devices/sdcard_model.h"
#include "board/world.h"
#include "program/board_devices.h"

namespace {

uint32_t rcgc(uint32_t cls) { return SYSCTL_BASE + SYSCTL_RCGC_BASE + 4 * cls; }

TEST(Models, AnUnclockedPeripheralIsReportedReadsZeroAndDropsWrites) {
    struct Case {
        uint32_t reg, cls, bit;
        const char *report;
    };
    const Case cases[] = {
        {GPIO_PORTA_BASE + GPIO_O_DIR, SYSCTL_CLASS_GPIO, 0,
         "unclocked write of 0x40058400 (GPIO port A offset 0x400, clock off in RCGCGPIO)"},
        {GPIO_PORTP_BASE + GPIO_O_DEN, SYSCTL_CLASS_GPIO, 13,
         "unclocked write of 0x4006551C (GPIO port P offset 0x51C, clock off in RCGCGPIO)"},
        {UART4_BASE + UART_O_IBRD, SYSCTL_CLASS_UART, 4,
         "unclocked write of 0x40010024 (UART4 offset 0x024, clock off in RCGCUART)"},
        {SSI0_BASE + SSI_O_CPSR, SYSCTL_CLASS_SSI, 0,
         "unclocked write of 0x40008010 (SSI0 offset 0x010, clock off in RCGCSSI)"},
        {ADC0_BASE + ADC_O_SSMUX0, SYSCTL_CLASS_ADC, 0,
         "unclocked write of 0x40038040 (ADC0 offset 0x040, clock off in RCGCADC)"},
        {EEPROM_BASE + EEPROM_O_BLOCK, SYSCTL_CLASS_EEPROM, 0,
         "unclocked write of 0x400AF004 (EEPROM offset 0x004, clock off in RCGCEEPROM)"},
        {HIB_BASE + HIB_O_RTCT, SYSCTL_CLASS_HIB, 0,
         "unclocked write of 0x400FC024 (hibernation module offset 0x024, clock off in RCGCHIB)"},
    };
    for (const Case &c : cases) {
        World world;
        BoardDevices devices(world);
        Board board(world);
        // The hibernation module's clock runs from reset; the others' do not.
        EXPECT_EQ(board.read(rcgc(c.cls)) >> c.bit & 1u, c.cls == SYSCTL_CLASS_HIB ? 1u : 0u) << c.report;
        if (c.cls == SYSCTL_CLASS_HIB) board.write(rcgc(c.cls), 0);
        testing::internal::CaptureStderr();
        board.write(c.reg, 0x42);
        board.write(c.reg, 0x42);  // reported once per address
        const uint32_t value = board.read(c.reg);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "corvanel-sim: " + std::string(c.report) + "\n" + "corvanel-sim: unclocked read" +
                      std::string(c.report).substr(std::string("unclocked write").size()) + "\n");
        EXPECT_EQ(value, 0u) << c.report;
        EXPECT_EQ(world.unclocked_accesses, 3u) << c.report;
        // Clocked, it answers, and the dropped write had not reached it.
        board.write(rcgc(c.cls), 1u << c.bit);
        EXPECT_TRUE(board.clocked(c.reg)) << c.report;
        EXPECT_NE(board.read(c.reg), 0x42u) << c.report;
        board.write(c.reg, 0x42);
        EXPECT_EQ(world.unclocked_accesses, 3u) << c.report;
        EXPECT_EQ(world.unmodelled_accesses, 0u) << c.report;
    }
}

// PC0-PC3 (JTAG), PD7 and PF0 take a new configuration only after their
// commit bit is opened with the lock key; every other pin at once.
TEST(Models, TheCommitLockHoldsTheJtagAndNmiPins) {
    struct Case {
        char port;
        uint32_t base;
        uint8_t locked;
    };
    const Case cases[] = {
        {'A', GPIO_PORTA_BASE, 0x00}, {'B', GPIO_PORTB_BASE, 0x00}, {'C', GPIO_PORTC_BASE, 0x0F},
        {'D', GPIO_PORTD_BASE, 0x80}, {'E', GPIO_PORTE_BASE, 0x00}, {'F', GPIO_PORTF_BASE, 0x01},
        {'N', GPIO_PORTN_BASE, 0x00}, {'P', GPIO_PORTP_BASE, 0x00},
    };
    World world;
    BoardDevices devices(world);
    Board board(world);
    board.write(rcgc(SYSCTL_CLASS_GPIO), 0x3FFF);
    for (const Case &c : cases) {
        for (uint32_t reg : {GPIO_O_AFSEL, GPIO_O_PUR, GPIO_O_PDR, GPIO_O_DEN}) {
            board.write(c.base + reg, 0xFF);
            EXPECT_EQ(board.read(c.base + reg), uint32_t(uint8_t(~c.locked))) << c.port << " " << std::hex << reg;
        }
        EXPECT_EQ(board.read(c.base + GPIO_O_CR), uint32_t(uint8_t(~c.locked))) << c.port;
        EXPECT_EQ(board.read(c.base + GPIO_O_LOCK), 1u) << c.port;
        // Without the key the commit register stays as it is.
        board.write(c.base + GPIO_O_CR, 0xFF);
        EXPECT_EQ(board.read(c.base + GPIO_O_CR), uint32_t(uint8_t(~c.locked))) << c.port;
        board.write(c.base + GPIO_O_LOCK, GPIO_LOCK_KEY);
        EXPECT_EQ(board.read(c.base + GPIO_O_LOCK), 0u) << c.port;
        board.write(c.base + GPIO_O_CR, 0xFF);
        board.write(c.base + GPIO_O_DEN, 0xFF);
        EXPECT_EQ(board.read(c.base + GPIO_O_DEN), 0xFFu) << c.port;
    }
}

// A to H, J to N and P: 14 ports, so no port Q.
TEST(Models, TheSystemControlReportsFourteenGpioPorts) {
    World world;
    BoardDevices devices(world);
    Board board(world);
    EXPECT_EQ(board.read(SYSCTL_BASE + SYSCTL_PP_BASE + 4 * SYSCTL_CLASS_GPIO), 0x3FFFu);
    board.write(rcgc(SYSCTL_CLASS_GPIO), 0x7FFF);
    EXPECT_EQ(board.read(SYSCTL_BASE + SYSCTL_PR_BASE + 4 * SYSCTL_CLASS_GPIO), 0x3FFFu);
}

// The main oscillator's power-up status sets a start-up time after it is
// enabled and stays until cleared; the PLL running from it locks only after
// it is up.
TEST(Models, TheMainOscillatorPowerUpIsLatchedInTheRawStatus) {
    World world;
    BoardDevices devices(world);
    Board board(world);
    const uint32_t ris = SYSCTL_BASE + SYSCTL_RIS, rcc = SYSCTL_BASE + SYSCTL_RCC;
    world.sched.run_until(10 * kMs);
    EXPECT_EQ(board.read(ris), 0u) << "disabled at reset";
    const SimTime enabled = world.sched.now();
    // Enabled, selected as the PLL's reference and the PLL powered at once.
    const uint32_t v = (board.read(rcc) & ~(SYSCTL_RCC_MOSCDIS | SYSCTL_RCC_OSCSRC_M | SYSCTL_RCC_PWRDN));
    board.write(rcc, v);
    EXPECT_EQ(board.read(ris), 0u);
    world.sched.run_until(enabled + SysCtlModel::kMoscStartup - 1);
    EXPECT_EQ(board.read(ris), 0u);
    world.sched.run_until(enabled + SysCtlModel::kMoscStartup);
    EXPECT_EQ(board.read(ris), uint32_t(SYSCTL_RIS_MOSCPUPRIS));
    world.sched.run_until(enabled + SysCtlModel::kMoscStartup + SysCtlModel::kPllLock);
    EXPECT_EQ(board.read(ris), uint32_t(SYSCTL_RIS_MOSCPUPRIS | SYSCTL_RIS_PLLLRIS));
    // Cleared by writing 1, and not set again while the oscillator runs on.
    board.write(SYSCTL_BASE + SYSCTL_MISC, SYSCTL_RIS_MOSCPUPRIS);
    world.sched.run_until(world.sched.now() + 10 * kMs);
    EXPECT_EQ(board.read(ris), uint32_t(SYSCTL_RIS_PLLLRIS));
    // Disabled and enabled again: a new power-up.
    board.write(rcc, v | SYSCTL_RCC_MOSCDIS);
    board.write(rcc, v);
    world.sched.run_until(world.sched.now() + SysCtlModel::kMoscStartup);
    EXPECT_TRUE(board.read(ris) & SYSCTL_RIS_MOSCPUPRIS);
}

// Until it is initialised the card hears no command clocked above 400 kHz;
// once initialised, any rate.
class CardClock : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/corvanel-cardclock-XXXXXX";
        const int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 1024 * 1024), 0);
        close(fd);
        path_ = tmpl;
        std::string error;
        ASSERT_TRUE(card_.open(path_, &error)) << error;
        board_.write(rcgc(SYSCTL_CLASS_GPIO), 1);
        board_.write(rcgc(SYSCTL_CLASS_SSI), 1);
        board_.write(GPIO_PORTA_BASE + GPIO_O_DIR, 0x08);  // PA3 drives chip select, low
        card_.plug(&board_.gpio('A'), 3, &board_.ssi(0));
    }
    void TearDown() override {
        card_.unplug();
        unlink(path_.c_str());
    }
    // The SSI's divisors, from the 16 MHz clock at reset.
    void divisors(uint32_t prescale, uint32_t scr) {
        board_.write(SSI0_BASE + SSI_O_CPSR, prescale);
        board_.write(SSI0_BASE + SSI_O_CR0, scr << 8 | 7);
    }
    // A command frame, then the first response byte within 8 (0xFF: none).
    uint8_t command(uint8_t index, uint32_t arg) {
        uint8_t frame[6] = {uint8_t(0x40 | index), uint8_t(arg >> 24), uint8_t(arg >> 16), uint8_t(arg >> 8),
                            uint8_t(arg), 0};
        frame[5] = uint8_t(SdCardModel::crc7(frame, 5) << 1 | 1);
        for (uint8_t b : frame) card_.exchange(b);
        for (int i = 0; i < 8; i++) {
            const uint8_t r = card_.exchange(0xFF);
            if (r != 0xFF) return r;
        }
        return 0xFF;
    }
    World world_;
    BoardDevices devices_{world_};
    Board board_{world_};
    SdCardModel card_;
    std::string path_;
};

TEST_F(CardClock, IdentificationAbove400kHzIsNotHeard) {
    struct Case {
        uint32_t prescale, scr, hz;
        bool heard;
    };
    const Case cases[] = {
        {2, 19, 400000, true},   // 16 MHz / 40: the limit itself
        {2, 18, 421052, false},  // just above
        {2, 0, 8000000, false},
        {40, 0, 400000, true},
    };
    for (const Case &c : cases) {
        divisors(c.prescale, c.scr);
        ASSERT_EQ(board_.ssi(0).bit_rate(), c.hz);
        const uint64_t refused = card_.overclocked_commands;
        EXPECT_EQ(command(0, 0), c.heard ? 0x01 : 0xFF) << c.hz << " Hz";
        EXPECT_EQ(card_.overclocked_commands, refused + (c.heard ? 0 : 1)) << c.hz << " Hz";
    }
}

TEST_F(CardClock, AnInitialisedCardTakesAnyRate) {
    divisors(2, 19);
    ASSERT_EQ(command(0, 0), 0x01);
    ASSERT_EQ(command(8, 0x1AA), 0x01);
    uint8_t r = 0x01;
    for (int i = 0; i < 10 && r == 0x01; i++) {
        command(55, 0);
        r = command(41, 0x40000000u);
    }
    ASSERT_EQ(r, 0x00) << "initialised";
    divisors(2, 0);  // 8 MHz
    EXPECT_EQ(command(58, 0), 0x00);
    EXPECT_EQ(card_.overclocked_commands, 0u);
}

// SSFSTATn: the tail pointer (next write) in bits 3:0, the head pointer
// (next read) in bits 7:4, EMPTY (bit 8) and FULL (bit 12), as the results of
// a sequence come and are read, for sequencer 0 (8 entries) and 3 (1 entry).
TEST(Models, TheAdcFifoStatusShowsItsPointers) {
    struct Case {
        int seq;
        uint32_t steps;
        std::vector<uint32_t> status;  // after the sequence, then after each read
    };
    const Case cases[] = {
        {0, 3, {0x003, 0x013, 0x023, 0x133}},
        {0, 8, {0x1000, 0x010, 0x020, 0x030, 0x040, 0x050, 0x060, 0x070, 0x100}},
        {3, 1, {0x1000, 0x100}},
    };
    for (const Case &c : cases) {
        World world;
        BoardDevices devices(world);
        Board board(world);
        board.write(rcgc(SYSCTL_CLASS_ADC), 1);
        const uint32_t ss = ADC0_BASE + uint32_t(c.seq) * ADC_SS_STRIDE;
        EXPECT_EQ(board.read(ss + ADC_O_SSFSTAT0), uint32_t(ADC_SSFSTAT_EMPTY)) << "at reset";
        board.write(ss + ADC_O_SSCTL0, ADC_SSCTL_END << (4 * (c.steps - 1)));
        board.write(ADC0_BASE + ADC_O_ACTSS, 1u << c.seq);
        board.write(ADC0_BASE + ADC_O_PSSI, 1u << c.seq);
        world.sched.run_until(world.sched.now() + kMs);
        for (size_t i = 0; i < c.status.size(); i++) {
            EXPECT_EQ(board.read(ss + ADC_O_SSFSTAT0), c.status[i]) << "sequencer " << c.seq << ", read " << i;
            board.read(ss + ADC_O_SSFIFO0);
        }
        EXPECT_EQ(world.unmodelled_accesses, 0u);
    }
}

}  // namespace
