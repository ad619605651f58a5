// The peripheral models behave as the register description says where the
// chip is strict: a peripheral whose clock is off faults, and without its
// clock in the processor's mode (run, sleep, deep sleep: RCGC, SCGC, DCGC)
// it stops; the deep-sleep clock drives what counts the system clock; the
// commit lock holds the JTAG and NMI pins, the part has 14 GPIO ports, the
// main oscillator's power-up is latched in the raw status, the card hears no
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

// The processor's mode as the board takes it from the core: asleep, deep
// asleep with SLEEPDEEP set.
void enter(Board &board, PowerMode mode) {
    board.set_asleep(false);
    board.write(NVIC_SYS_CTRL, mode == PowerMode::DeepSleep ? NVIC_SYS_CTRL_SLEEPDEEP : 0);
    if (mode != PowerMode::Run) board.set_asleep(true);
}

// A peripheral runs in a mode only with its bit in that mode's gating
// register (in sleep and deep sleep with the automatic gating on): without
// it, timer 0 does not count, the UART does not receive, the ADC does not
// convert and the GPIO port does not see an edge; with it, each does.
TEST(Models, APeripheralWithoutItsClockInTheModeStops) {
    enum Kind { kTimer, kUart, kAdc, kGpio };
    struct Gate {
        const char *name;
        uint32_t base;
        PowerMode mode;
    };
    const Gate gates[] = {{"RCGC", SYSCTL_RCGC_BASE, PowerMode::Run},
                          {"SCGC", SYSCTL_SCGC_BASE, PowerMode::Sleep},
                          {"DCGC", SYSCTL_DCGC_BASE, PowerMode::DeepSleep}};
    const struct {
        Kind kind;
        uint32_t cls, bit;
    } peripherals[] = {{kTimer, SYSCTL_CLASS_TIMER, 0}, {kUart, SYSCTL_CLASS_UART, 0},
                       {kAdc, SYSCTL_CLASS_ADC, 0},     {kGpio, SYSCTL_CLASS_GPIO, 12}};
    for (const Gate &g : gates)
        for (const auto &p : peripherals)
            for (bool clocked : {false, true}) {
                World world;
                BoardDevices devices(world);
                Board board(world);
                const std::string at = std::string(g.name) + " peripheral " + std::to_string(p.kind) +
                                       (clocked ? " clocked" : " unclocked");
                board.write(rcgc(p.cls), 1u << p.bit);
                board.write(SYSCTL_BASE + SYSCTL_RCC, board.read(SYSCTL_BASE + SYSCTL_RCC) | SYSCTL_RCC_ACG);
                board.write(SYSCTL_BASE + SYSCTL_DSLPCLKCFG, SYSCTL_DSLPCLKCFG_PIOSC);
                // Started while the core runs: a 1 ms count, a conversion, an
                // input line high.
                switch (p.kind) {
                case kTimer:
                    board.write(TIMER0_BASE + TIMER_O_TAILR, 16000);
                    board.write(TIMER0_BASE + TIMER_O_IMR, TIMER_INT_TATO);
                    board.write(TIMER0_BASE + TIMER_O_CTL, TIMER_CTL_TAEN);
                    break;
                case kUart: board.write(UART0_BASE + UART_O_CTL, UART_CTL_UARTEN | UART_CTL_RXE); break;
                case kAdc:
                    board.write(ADC0_BASE + ADC_O_SSCTL0, ADC_SSCTL_END);
                    board.write(ADC0_BASE + ADC_O_ACTSS, 1);
                    board.write(ADC0_BASE + ADC_O_PSSI, 1);
                    break;
                case kGpio:
                    board.write(GPIO_PORTN_BASE + GPIO_O_DEN, 0x08);
                    board.write(GPIO_PORTN_BASE + GPIO_O_IM, 0x08);  // falling edges at reset
                    board.gpio('N').set_input(3, true);
                    break;
                }
                // The mode's gating register with or without the peripheral.
                const uint32_t reg = SYSCTL_BASE + g.base + 4 * p.cls;
                board.write(reg, clocked ? 1u << p.bit : 0u);
                enter(board, g.mode);
                if (p.kind == kUart) board.uart(0).receive('x');
                if (p.kind == kGpio) board.gpio('N').set_input(3, false);
                world.sched.run_until(world.sched.now() + 10 * kMs);
                bool ran = false;
                switch (p.kind) {
                case kTimer: ran = board.timer0.irq(); break;
                case kUart: ran = !(board.uart(0).read(UART_O_FR) & UART_FR_RXFE); break;
                case kAdc: ran = board.adc.read(ADC_O_RIS) & 1u; break;
                case kGpio: ran = board.gpio('N').read(GPIO_O_RIS) & 0x08; break;
                }
                EXPECT_EQ(ran, clocked) << at;
                // Clocked again, a count or a conversion goes on where it stopped.
                if (!clocked && (p.kind == kTimer || p.kind == kAdc)) {
                    board.write(reg, 1u << p.bit);
                    world.sched.run_until(world.sched.now() + 2 * kMs);
                    EXPECT_TRUE(p.kind == kTimer ? board.timer0.irq() : bool(board.adc.read(ADC_O_RIS) & 1u)) << at;
                }
                EXPECT_EQ(world.unmodelled_accesses + world.unclocked_accesses, 0u) << at;
            }
}

// In deep sleep the system runs on the oscillator DSLPCLKCFG names, divided:
// what counts the system clock slows or speeds with it, exactly where the
// mode changes; what counts the PIOSC (the timer's alternate clock, the
// tick's quarter of it) keeps its pace, unless the PIOSC is powered down.
TEST(Models, TheDeepSleepClockDrivesWhatCountsTheSystemClock) {
    struct Case {
        const char *what;
        uint32_t dslpclkcfg;
        bool timer_on_piosc;  // else the tick
        bool tick_on_system_clock;
        SimTime end;  // after 16000 cycles, 0.5 ms of them at 16 MHz before the deep sleep
    };
    const Case cases[] = {
        {"timer, PIOSC / 4", SYSCTL_DSLPCLKCFG_PIOSC | (3u << SYSCTL_DSLPCLKCFG_DSDIVORIDE_S), false, false, 2500 * kUs},
        {"timer, main oscillator / 16 (reset)", 0x07800000u, false, false, 8500 * kUs},
        {"timer on the PIOSC", 0x07800000u, true, false, 1000 * kUs},
        {"timer on the PIOSC, powered down", SYSCTL_DSLPCLKCFG_LFIOSC | SYSCTL_DSLPCLKCFG_PIOSCPD, true, false, kNever},
        {"tick on the system clock, PIOSC / 2", SYSCTL_DSLPCLKCFG_PIOSC | (1u << SYSCTL_DSLPCLKCFG_DSDIVORIDE_S), false,
         true, 1500 * kUs},
        {"tick on the PIOSC's quarter", SYSCTL_DSLPCLKCFG_PIOSC | (3u << SYSCTL_DSLPCLKCFG_DSDIVORIDE_S), false, false,
         1000 * kUs},
    };
    for (const Case &c : cases) {
        World world;
        BoardDevices devices(world);
        Board board(world);
        board.write(rcgc(SYSCTL_CLASS_TIMER), 1);
        board.write(SYSCTL_BASE + SYSCTL_DCGC_BASE + 4 * SYSCTL_CLASS_TIMER, 1);
        board.write(SYSCTL_BASE + SYSCTL_RCC, board.read(SYSCTL_BASE + SYSCTL_RCC) | SYSCTL_RCC_ACG);
        board.write(SYSCTL_BASE + SYSCTL_DSLPCLKCFG, c.dslpclkcfg);
        const SimTime start = world.sched.now();
        const bool tick = std::string(c.what).rfind("tick", 0) == 0;
        if (tick) {
            // 16000 cycles of the system clock, or 4000 of the PIOSC's quarter (1 ms either way).
            board.write(NVIC_ST_RELOAD, c.tick_on_system_clock ? 15999 : 3999);
            board.write(NVIC_ST_CTRL, NVIC_ST_CTRL_ENABLE | (c.tick_on_system_clock ? NVIC_ST_CTRL_CLK_SRC : 0));
        } else {
            board.write(TIMER0_BASE + TIMER_O_CC, c.timer_on_piosc ? TIMER_CC_ALTCLK : 0);
            board.write(TIMER0_BASE + TIMER_O_TAILR, 16000);
            board.write(TIMER0_BASE + TIMER_O_CTL, TIMER_CTL_TAEN);
        }
        world.sched.run_until(start + 500 * kUs);
        enter(board, PowerMode::DeepSleep);
        SimTime ended = kNever;
        while (world.sched.now() < start + 20 * kMs && ended == kNever) {
            world.sched.run_until(world.sched.now() + kUs);
            const bool done = tick ? (board.read(NVIC_ST_CTRL) & NVIC_ST_CTRL_COUNT) : board.timer0.read(TIMER_O_RIS);
            if (done) ended = world.sched.now() - start;
        }
        // The first microsecond step at or after the end.
        EXPECT_EQ(ended, c.end) << c.what;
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
