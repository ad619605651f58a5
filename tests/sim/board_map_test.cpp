// The simulated board's address map: a register access that no model
// handles is reported once per address with the nearest model, and counted.
#include <gtest/gtest.h>

#include <string>

#include "board/board.h"
#include "chip/tm4c123.h"
#include "board/world.h"
#include "program/board_devices.h"

namespace {

TEST(BoardMap, AccessesNoModelHandlesAreReported) {
    struct Case {
        bool write;
        uint32_t addr;
        const char *report;  // empty: a modelled register
    };
    const Case cases[] = {
        {false, 0x40000000u, "unmodelled read of 0x40000000 (no model; nearest SSI0 at 0x40008000)"},
        {true, 0x40014000u, "unmodelled write of 0x40014000 (no model; nearest UART7 at 0x40013000)"},
        {false, UART0_BASE + UART_O_RSR, "unmodelled read of 0x4000C004 (UART0 offset 0x004, not modelled)"},
        {true, HIB_BASE + HIB_O_DATA, "unmodelled write of 0x400FC030 (hibernation module offset 0x030, not modelled)"},
        {false, ADC0_BASE + 0xFC0, "unmodelled read of 0x40038FC0 (ADC0 offset 0xFC0, not modelled)"},
        {true, 0xE000ED0Cu, "unmodelled write of 0xE000ED0C (core peripherals (SysTick, NVIC, SCB) offset 0xD0C, not modelled)"},
        {false, GPIO_PORTP_BASE + GPIO_O_DIR, ""},
        {true, SSI3_BASE + SSI_O_CPSR, ""},
        {false, SYSCTL_BASE + SYSCTL_RCC, ""},
        {true, NVIC_ST_RELOAD, ""},
    };
    World world;
    BoardDevices devices(world);
    Board board(world);
    // Every peripheral clocked (an unclocked one is reported otherwise).
    for (uint32_t cls : {SYSCTL_CLASS_GPIO, SYSCTL_CLASS_UART, SYSCTL_CLASS_SSI, SYSCTL_CLASS_ADC})
        board.write(SYSCTL_BASE + SYSCTL_RCGC_BASE + 4 * cls, 0xFFFF);
    uint64_t expected = 0;
    for (const Case &c : cases) {
        for (int repeat = 0; repeat < 2; repeat++) {
            testing::internal::CaptureStderr();
            if (c.write) board.write(c.addr, 0);
            else board.read(c.addr);
            const std::string printed = testing::internal::GetCapturedStderr();
            const bool reported = c.report[0] != 0;
            expected += reported;
            // Printed the first time only.
            EXPECT_EQ(printed, reported && repeat == 0 ? "corvanel-sim: " + std::string(c.report) + "\n" : "")
                << std::hex << c.addr;
        }
    }
    EXPECT_EQ(world.unmodelled_accesses, expected);
}

}  // namespace
