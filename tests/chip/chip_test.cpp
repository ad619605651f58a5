// The chip layer against the register description: bit-rate divisors that
// never exceed the requested rate, a clock switch that reaches 50 MHz from
// whatever state a reset left, and the bus apertures set without touching
// the register's other bits; and the board's wiring by role against the
// lines the board has.
#include <gtest/gtest.h>

#include <string>

#include "board/board.h"
#include "chip/board_pins.h"
#include "chip/chip.h"
#include "board/world.h"
#include "program/board_devices.h"

namespace {

uint64_t total_of(SsiDivisors d) { return uint64_t(d.prescale) * (d.scr + 1); }

// The rates the firmware asks for: card identification, the converters and
// the card's first set-up, and the card's data rate (half the clock, at most
// 12.5 MHz).
TEST(SsiBitRate, NeverAboveTheRequestedRateAndNoPairCloser) {
    const uint32_t clocks[] = {16000000, 20000000, 25000000, 40000000, 50000000, 66666666, 80000000};
    for (uint32_t clk : clocks) {
        const uint32_t data_rate = clk / 2 < 12500000 ? clk / 2 : 12500000;
        for (uint32_t wanted : {400000u, 1000000u, data_rate}) {
            const SsiDivisors d = SSIBitRateDivisors(clk, wanted);
            const std::string at = std::to_string(wanted) + " Hz from " + std::to_string(clk) + " Hz";
            ASSERT_TRUE(d.prescale >= 2 && d.prescale <= 254 && d.prescale % 2 == 0) << at << ": " << d.prescale;
            ASSERT_LE(d.scr, 255u) << at;
            // clk / total <= wanted, exactly.
            EXPECT_LE(uint64_t(clk), uint64_t(wanted) * total_of(d)) << at;
            // The smallest total divisor of any pair that keeps to the request.
            uint64_t best = UINT64_MAX;
            for (uint64_t p = 2; p <= 254; p += 2)
                for (uint64_t s = 0; s <= 255; s++)
                    if (uint64_t(clk) <= uint64_t(wanted) * p * (s + 1) && p * (s + 1) < best) best = p * (s + 1);
            EXPECT_EQ(total_of(d), best) << at;
        }
    }
}

TEST(SsiBitRate, EdgesOfTheDivisorRange) {
    struct Case {
        uint32_t clk, wanted, prescale, scr;
    };
    const Case cases[] = {
        {50000000, 400000, 2, 62},        // 396.8 kHz: 403.2 kHz would exceed the card's limit
        {50000000, 1000000, 2, 24},       // exact
        {50000000, 12500000, 2, 1},       // exact
        {50000000, 50000000, 2, 0},       // above the fastest: the fastest
        {50000000, 100, 254, 255},        // below the slowest: the slowest
        {16000000, 0, 254, 255},
    };
    for (const Case &c : cases) {
        const SsiDivisors d = SSIBitRateDivisors(c.clk, c.wanted);
        EXPECT_EQ(d.prescale, c.prescale) << c.wanted << " Hz from " << c.clk;
        EXPECT_EQ(d.scr, c.scr) << c.wanted << " Hz from " << c.clk;
    }
}

class ChipBoard : public ::testing::Test {
protected:
    void SetUp() override { Board::current = &board_; }
    void TearDown() override {
        EXPECT_EQ(world_.unmodelled_accesses, 0u);
        EXPECT_EQ(world_.unclocked_accesses, 0u);
        Board::current = nullptr;
    }
    World world_;
    BoardDevices devices_{world_};
    Board board_{world_};
};

// The SSI shifts at the rate the divisors give, for each rate the firmware
// configures at 50 MHz.
TEST_F(ChipBoard, SsiShiftsAtMostAtTheRequestedRate) {
    SysCtlClockSet(SYSCTL_SYSDIV_4 | SYSCTL_USE_PLL | SYSCTL_XTAL_16MHZ | SYSCTL_OSC_MAIN);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_SSI0);
    const struct {
        uint32_t wanted, got;
    } cases[] = {{400000, 396825}, {1000000, 1000000}, {12500000, 12500000}};
    for (const auto &c : cases) {
        SSIConfigSetExpClk(SSI0_BASE, SysCtlClockGet(), SSI_FRF_MOTO_MODE_0, SSI_MODE_MASTER, c.wanted, 8);
        EXPECT_EQ(board_.ssi(0).bit_rate(), c.got) << c.wanted;
    }
}

// From reset, and from what a reset by a debugger or a boot loader leaves
// (RCC2 in use with the PLL at 80 MHz, or the clock already switched), the
// switch ends at 50 MHz from the PLL with RCC2 unused.
TEST(ClockSwitch, ReachesFiftyMegahertzFromAnyStateAResetLeaves) {
    struct Case {
        const char *left;
        uint32_t rcc, rcc2;  // 0: the reset value
    };
    const Case cases[] = {
        {"the reset values", 0, 0},
        {"RCC2 in use, PLL at 80 MHz from the crystal",
         SYSCTL_XTAL_16MHZ | SYSCTL_RCC_USESYSDIV | SYSCTL_RCC_BYPASS | SYSCTL_RCC_PWRDN,
         SYSCTL_RCC2_USERCC2 | SYSCTL_RCC2_DIV400 | (2u << SYSCTL_RCC2_SYSDIV2_S)},
        {"RCC2 in use, bypassed", 0, SYSCTL_RCC2_USERCC2 | SYSCTL_RCC2_BYPASS2 | SYSCTL_RCC2_PWRDN2 | (1u << 4)},
        {"the clock already at 50 MHz", SYSCTL_SYSDIV_4 | SYSCTL_XTAL_16MHZ, 0},
    };
    for (const Case &c : cases) {
        World world;
        BoardDevices devices(world);
        Board board(world);
        Board::current = &board;
        if (c.rcc) board.write(SYSCTL_BASE + SYSCTL_RCC, c.rcc);
        if (c.rcc2) board.write(SYSCTL_BASE + SYSCTL_RCC2, c.rcc2);
        // Whatever was left has settled (oscillator up, PLL locked).
        world.sched.run_until(world.sched.now() + 10 * kMs);
        if (c.rcc2 & SYSCTL_RCC2_DIV400) EXPECT_EQ(board.sysctl.sysclk(), 80000000u) << c.left;
        SysCtlClockSet(SYSCTL_SYSDIV_4 | SYSCTL_USE_PLL | SYSCTL_XTAL_16MHZ | SYSCTL_OSC_MAIN);
        EXPECT_EQ(board.sysctl.sysclk(), 50000000u) << c.left;
        EXPECT_EQ(SysCtlClockGet(), 50000000u) << c.left;
        EXPECT_FALSE(board.read(SYSCTL_BASE + SYSCTL_RCC2) & SYSCTL_RCC2_USERCC2) << c.left;
        EXPECT_EQ(world.unmodelled_accesses, 0u) << c.left;
        Board::current = nullptr;
    }
}

// A main oscillator that never powers up is never run from: the chip stays on
// the internal oscillator, at 16 MHz.
TEST_F(ChipBoard, ClockSwitchNeverRunsFromAMainOscillatorThatDoesNotStart) {
    board_.sysctl.fault_mosc_dead = true;
    SysCtlClockSet(SYSCTL_SYSDIV_4 | SYSCTL_USE_PLL | SYSCTL_XTAL_16MHZ | SYSCTL_OSC_MAIN);
    const uint32_t rcc = board_.read(SYSCTL_BASE + SYSCTL_RCC);
    EXPECT_NE(rcc & SYSCTL_RCC_OSCSRC_M, uint32_t(SYSCTL_OSC_MAIN)) << std::hex << rcc;
    EXPECT_EQ(SysCtlClockGet(), 16000000u);
    EXPECT_EQ(board_.sysctl.sysclk(), 16000000u);
}

// Only the ports' bits are set; the bits the register reserves keep what
// they read, whatever that is.
TEST(GpioBusApertures, SetTheirBitsAndLeaveTheRestAsRead) {
    for (uint32_t reserved : {0x7E00u, 0x0u}) {
        World world;
        BoardDevices devices(world);
        Board board(world);
        board.sysctl.gpiohbctl_reserved = reserved;
        Board::current = &board;
        SysCtlGPIOAHBEnableAll();
        EXPECT_EQ(board.read(SYSCTL_BASE + SYSCTL_GPIOHBCTL), reserved | SYSCTL_GPIOHBCTL_PORTS) << std::hex << reserved;
        EXPECT_EQ(board.sysctl.reserved_bit_writes(), 0u) << std::hex << reserved;
        Board::current = nullptr;
    }
}

}  // namespace

namespace {

// The board's wiring by role: the simulator reads the same description as
// the firmware, so only this table of the board's lines catches a role put
// on the wrong line.
std::string line_name(BoardPin p) {
    std::string name = std::string("P") + board_pin_port(p);
    for (int n = 0; n < 8; n++)
        if (p.mask & (1u << n)) name += char('0' + n);
    return name;
}

TEST(BoardPins, EachRoleIsTheLineTheBoardWires) {
    struct Case {
        const char *role;
        BoardPin pin;
        const char *line;
    };
    const Case cases[] = {
        {"pump", BOARD_PUMP, "PD3"},
        {"iso supply", BOARD_ISO_SUPPLY, "PK2"},
        {"noniso supply", BOARD_NONISO_SUPPLY, "PM4"},
        {"ctd", BOARD_CTD, "PD0"},
        {"ctd/optode supply", BOARD_CTD_OPTODE_SUPPLY, "PK3"},
        {"optode", BOARD_OPTODE, "PD1"},
        {"aux1", BOARD_AUX1, "PD4"},
        {"aux supply", BOARD_AUX_SUPPLY, "PK4"},
        {"aux2", BOARD_AUX2, "PL7"},
        {"pm5", BOARD_PM5, "PM5"},
        {"vbat monitor", BOARD_VBAT_MONITOR, "PM6"},
        {"sensor supply", BOARD_SENSOR_SUPPLY, "PM7"},
        {"console enable", BOARD_CONSOLE_ENABLE, "PL01"},
        {"console rx", BOARD_CONSOLE_RX.pin, "PA0"},
        {"console tx", BOARD_CONSOLE_TX.pin, "PA1"},
        {"iso clk", BOARD_ISO_SPI_CLK.pin, "PH0"},
        {"iso cs", BOARD_ISO_CS, "PH1"},
        {"iso rx", BOARD_ISO_SPI_RX.pin, "PH2"},
        {"iso tx", BOARD_ISO_SPI_TX.pin, "PH3"},
        {"iso drdy", BOARD_ISO_DRDY, "PN3"},
        {"iso reset", BOARD_ISO_RESET, "PN5"},
        {"iso start", BOARD_ISO_START, "PN6"},
        {"noniso tx", BOARD_NONISO_SPI_TX.pin, "PF1"},
        {"noniso rx", BOARD_NONISO_SPI_RX.pin, "PD2"},
        {"noniso clk", BOARD_NONISO_SPI_CLK.pin, "PF2"},
        {"noniso frame", BOARD_NONISO_SPI_FSS.pin, "PF3"},
        {"noniso drdy", BOARD_NONISO_DRDY, "PF5"},
        {"noniso reset", BOARD_NONISO_RESET, "PF6"},
        {"noniso start", BOARD_NONISO_START, "PN7"},
        {"ctd rx", BOARD_CTD_PORT.rx.pin, "PC4"},
        {"ctd tx", BOARD_CTD_PORT.tx.pin, "PC5"},
        {"optode rx", BOARD_OPTODE_PORT.rx.pin, "PC6"},
        {"optode tx", BOARD_OPTODE_PORT.tx.pin, "PC7"},
        {"aux1 rx", BOARD_AUX1_PORT.rx.pin, "PG4"},
        {"aux1 tx", BOARD_AUX1_PORT.tx.pin, "PG5"},
        {"aux2 rx", BOARD_AUX2_PORT.rx.pin, "PJ2"},
        {"aux2 tx", BOARD_AUX2_PORT.tx.pin, "PJ3"},
        {"battery sense", BOARD_BATTERY_SENSE.pin, "PD7"},
        {"pressure sense", BOARD_PRESSURE_SENSE.pin, "PD5"},
        {"humidity sense", BOARD_HUMIDITY_SENSE.pin, "PB4"},
        {"water sense", BOARD_WATER_SENSE.pin, "PK0"},
        {"board temperature sense", BOARD_BOARD_TEMP_SENSE.pin, "PK1"},
        {"card clk", BOARD_CARD_CLK, "PA2"},
        {"card cs", BOARD_CARD_CS, "PA3"},
        {"card rx", BOARD_CARD_RX, "PA4"},
        {"card tx", BOARD_CARD_TX, "PA5"},
    };
    for (const Case &c : cases) EXPECT_EQ(line_name(c.pin), c.line) << c.role;

    // Peripheral lines: UART functions are code 1, SSI functions code 2.
    struct Function {
        const char *role;
        BoardFuncPin pin;
        uint32_t code;
    };
    const Function functions[] = {
        {"console rx", BOARD_CONSOLE_RX, 1},    {"ctd tx", BOARD_CTD_PORT.tx, 1},
        {"optode rx", BOARD_OPTODE_PORT.rx, 1}, {"aux1 tx", BOARD_AUX1_PORT.tx, 1},
        {"aux2 rx", BOARD_AUX2_PORT.rx, 1},     {"iso clk", BOARD_ISO_SPI_CLK, 2},
        {"noniso frame", BOARD_NONISO_SPI_FSS, 2},
    };
    for (const Function &f : functions) EXPECT_EQ(f.pin.function & 0xFu, f.code) << f.role;

    // UARTs and supplies of the instrument ports.
    EXPECT_EQ(BOARD_CTD_PORT.uart, 4);
    EXPECT_EQ(BOARD_OPTODE_PORT.uart, 3);
    EXPECT_EQ(BOARD_AUX1_PORT.uart, 2);
    EXPECT_EQ(BOARD_AUX2_PORT.uart, 5);
    EXPECT_EQ(line_name(BOARD_OPTODE_PORT.shared_supply), "PK3");
    EXPECT_EQ(line_name(BOARD_AUX2_PORT.supply), "PL7");
    // The housekeeping sensors' analog inputs.
    struct Analog {
        const char *role;
        BoardAnalogPin pin;
        int channel;
    };
    const Analog analog[] = {
        {"battery", BOARD_BATTERY_SENSE, 4},    {"pressure", BOARD_PRESSURE_SENSE, 6},
        {"humidity", BOARD_HUMIDITY_SENSE, 10}, {"water", BOARD_WATER_SENSE, 16},
        {"board temperature", BOARD_BOARD_TEMP_SENSE, 17},
    };
    for (const Analog &a : analog) EXPECT_EQ(a.pin.channel, a.channel) << a.role;
}

}  // namespace
