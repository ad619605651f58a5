// The ARM core on small hand-assembled Thumb programs: cycle counting,
// register routing, exception entry and return, PRIMASK, and faults.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <cstring>
#include <map>
#include <vector>

#include "cpu/arm_cpu.h"

namespace {

constexpr uint32_t kReg = 0x40000000u;  // a register of the scripted bus
constexpr uint32_t kAck = 0x40000004u;  // writing it acknowledges the interrupt
constexpr uint32_t kSysTick = 15;

// A bus with two registers and one interrupt source; it records every write
// with the cycle count at which it happened.
class ScriptBus : public CpuBus {
public:
    ArmCpu *cpu = nullptr;
    uint32_t pending = 0;
    uint32_t reg_value = 0;
    struct Write {
        uint32_t addr, value;
        uint64_t cycles;
    };
    std::vector<Write> writes;
    int taken = 0;
    bool raise_on_write = false;
    int raise_after_ack = 0;  // acknowledgements that leave the interrupt pending again

    bool steady = false;  // reads of kReg keep their value until the test changes it

    bool read(uint32_t addr, uint32_t *value) override {
        if (addr != kReg) return false;
        *value = reg_value;
        return true;
    }
    uint64_t steady_until(uint32_t) override { return steady ? UINT64_MAX : 0; }
    bool write(uint32_t addr, uint32_t value) override {
        if (addr != kReg && addr != kAck) return false;
        writes.push_back({addr, value, cpu ? cpu->cycles() : 0});
        if (addr == kAck) pending = raise_after_ack-- > 0 ? kSysTick : 0;
        if (addr == kReg && raise_on_write) pending = kSysTick;
        return true;
    }
    uint32_t pending_interrupt() override { return pending; }
    void interrupt_taken(uint32_t) override { taken++; }
};

// Flash image: vector table (initial SP, reset, ..., SysTick), code at
// 0x40 (reset) and 0x80 (SysTick handler), literals as placed.
struct Program {
    std::vector<uint8_t> flash = std::vector<uint8_t>(0x500, 0);
    void word(uint32_t addr, uint32_t v) { std::memcpy(&flash[addr], &v, 4); }
    void code(uint32_t addr, std::initializer_list<uint16_t> halfwords) {
        for (uint16_t h : halfwords) {
            std::memcpy(&flash[addr], &h, 2);
            addr += 2;
        }
    }
    Program(uint32_t sp = 0x20008000u) {
        word(0, sp);
        word(4, 0x41);
        word(4 * kSysTick, 0x81);
        // SysTick handler: write 7 to the acknowledge register, return.
        code(0x80, {0x4A02,    // ldr r2, [pc, #8]    (0x8C)
                    0x2307,    // movs r3, #7
                    0x6053,    // str r3, [r2, #4]
                    0x4770});  // bx lr
        word(0x8C, kReg);
    }
    ElfImage image() const {
        ElfImage img;
        img.add_segment(0, flash);
        img.add_symbol("reset_code", 0x40, 0x40);
        img.add_symbol("tick_handler", 0x80, 0x10);
        img.add_section(".stack", 0x20007000u, 0x1000);
        return img;
    }
};

struct Machine {
    ElfImage image;
    ScriptBus bus;
    ArmCpu cpu;
    explicit Machine(const Program &p, bool skip_idle = true) : image(p.image()), cpu(image, bus, skip_idle) {
        bus.cpu = &cpu;
        EXPECT_TRUE(cpu.ok()) << cpu.error();
    }
};

// Marks the cycle count (a register write), counts r0 down from N, marks again.
Program delay_loop(uint32_t n) {
    Program p;
    p.code(0x40, {0x4A05,    // ldr r2, [pc, #20]  (0x58)
                  0x2101,    // movs r1, #1
                  0x6011,    // str r1, [r2]
                  0x4805,    // ldr r0, [pc, #20]  (0x5C)
                  0x3801,    // loop: subs r0, #1
                  0xD1FD,    // bne loop
                  0x6011,    // str r1, [r2]
                  0xE7FE});  // b .
    p.word(0x58, kReg);
    p.word(0x5C, n);
    return p;
}

TEST(ArmCpu, DelayLoopTakesThreeCyclesPerTurn) {
    uint64_t span[2];
    const uint32_t turns[2] = {1000, 3000};
    for (int i = 0; i < 2; i++) {
        Machine m(delay_loop(turns[i]));
        // Many short runs, as between scheduler events: the count must not drift.
        for (uint64_t limit = 7; m.bus.writes.size() < 2 && limit < 100000; limit += 7)
            ASSERT_NE(m.cpu.run(limit), ArmCpu::Exit::Fault) << m.cpu.fault();
        ASSERT_EQ(m.bus.writes.size(), 2u);
        span[i] = m.bus.writes[1].cycles - m.bus.writes[0].cycles;
    }
    EXPECT_EQ(span[1] - span[0], 3u * (turns[1] - turns[0]));
}

// Idle loops skipped or run turn by turn give the same cycle counts, bus
// writes and registers; only loops that change nothing are skipped.
struct IdleCase {
    const char *name;
    std::initializer_list<uint16_t> code;
    bool steady;     // the register read is steady
    bool skipped;    // the wait is skipped (the final "b ." always is)
};

TEST(ArmCpu, IdleLoopsSkippedExactly) {
    const IdleCase cases[] = {
        // Polls the register until it is non-zero, then writes what it read.
        {"steady poll", {0x4A05, 0x6811, 0x2900, 0xD0FC, 0x6011, 0xE7FE}, true, true},
        {"unsteady poll", {0x4A05, 0x6811, 0x2900, 0xD0FC, 0x6011, 0xE7FE}, false, false},
        // Polls with a call in the loop (two backward branches a turn).
        {"poll calling", {0x4A05, 0xE001, 0x6811, 0x4770, 0xF7FF, 0xFFFC, 0x2900, 0xD0FB, 0x6011, 0xE7FE}, true, true},
        // Counts in SRAM while it polls: every turn changes a word.
        {"counting poll", {0x4A05, 0x4B06, 0x6818, 0x3001, 0x6018, 0x6811, 0x2900, 0xD0F9, 0x6011, 0xE7FE}, true,
         false},
        // Waits for the counter to change by interrupt (SRAM only): the
        // handler acknowledges it; the thread then writes its count.
        {"wait in SRAM", {0x4A05, 0x4B06, 0x6818, 0x2800, 0xD0FC, 0x6010, 0xE7FE}, true, true},
    };
    for (const IdleCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ScriptBus::Write> writes[2];
        uint64_t cycles[2], skipped[2];
        uint32_t r0[2];
        for (int skip = 0; skip < 2; skip++) {
            Program p;
            p.code(0x40, c.code);
            p.word(0x58, kReg);
            p.word(0x5C, 0x20000100u);
            // Handler: sets the word at 0x20000100 to 5, acknowledges, returns.
            p.code(0x80, {0x4A03, 0x4B04, 0x2005, 0x6018, 0x6050, 0x4770});
            p.word(0x90, kReg);
            p.word(0x94, 0x20000100u);
            Machine m(p, skip != 0);
            m.bus.steady = c.steady;
            m.bus.cpu = &m.cpu;
            // Runs end between events, as on the board; at 30000 cycles the
            // register turns non-zero and the interrupt comes.
            for (uint64_t limit = 997; limit < 60000; limit += 997) {
                if (limit > 30000) {
                    m.bus.reg_value = 3;
                    if (!m.bus.taken) m.bus.pending = kSysTick;
                }
                ASSERT_NE(m.cpu.run(limit), ArmCpu::Exit::Fault) << m.cpu.fault();
            }
            writes[skip] = m.bus.writes;
            cycles[skip] = m.cpu.cycles();
            skipped[skip] = m.cpu.skipped_cycles();
            r0[skip] = m.cpu.reg(UC_ARM_REG_R0);
        }
        ASSERT_EQ(writes[0].size(), writes[1].size());
        ASSERT_FALSE(writes[0].empty());
        for (size_t i = 0; i < writes[0].size(); i++) {
            EXPECT_EQ(writes[0][i].addr, writes[1][i].addr);
            EXPECT_EQ(writes[0][i].value, writes[1][i].value);
            EXPECT_EQ(writes[0][i].cycles, writes[1][i].cycles);
        }
        EXPECT_EQ(cycles[0], cycles[1]);
        EXPECT_EQ(r0[0], r0[1]);
        EXPECT_EQ(skipped[0], 0u);
        EXPECT_EQ(skipped[1] > 45000, c.skipped) << skipped[1];
    }
}

TEST(ArmCpu, RunStopsAtTheLimitAndResumes) {
    Machine m(delay_loop(100000));
    EXPECT_EQ(m.cpu.run(1000), ArmCpu::Exit::Limit);
    const uint64_t first = m.cpu.cycles();
    EXPECT_GE(first, 1000u);
    EXPECT_LT(first, 1010u);
    const uint32_t r0 = m.cpu.reg(UC_ARM_REG_R0);
    EXPECT_EQ(m.cpu.run(1600), ArmCpu::Exit::Limit);
    EXPECT_NEAR(double(r0 - m.cpu.reg(UC_ARM_REG_R0)), 200.0, 2.0);  // 600 cycles, 3 each
}

// Thread code: r0-r3 = 10..13, then r4 counts up forever.
Program counting_thread(uint32_t sp) {
    Program p(sp);
    p.code(0x40, {0x200A, 0x210B, 0x220C, 0x230D,  // movs r0..r3
                  0x3401,                          // loop: adds r4, #1
                  0xE7FD});                        // b loop
    return p;
}

TEST(ArmCpu, InterruptEntryAndReturnKeepTheThreadIntact) {
    for (uint32_t sp : {0x20008000u, 0x20007FFCu}) {  // aligned, and one needing the pad word
        SCOPED_TRACE(sp);
        Machine m(counting_thread(sp));
        ASSERT_EQ(m.cpu.run(50), ArmCpu::Exit::Limit);
        const uint32_t r4 = m.cpu.reg(UC_ARM_REG_R4);
        m.bus.pending = kSysTick;
        ASSERT_NE(m.cpu.run(200), ArmCpu::Exit::Fault) << m.cpu.fault();
        EXPECT_EQ(m.bus.taken, 1);
        ASSERT_EQ(m.bus.writes.size(), 1u);
        EXPECT_EQ(m.bus.writes[0].addr, kAck);
        EXPECT_EQ(m.bus.writes[0].value, 7u);
        EXPECT_FALSE(m.cpu.in_handler());
        for (int i = 0; i < 4; i++) EXPECT_EQ(m.cpu.reg(UC_ARM_REG_R0 + i), 10u + uint32_t(i));
        EXPECT_GT(m.cpu.reg(UC_ARM_REG_R4), r4);
        EXPECT_EQ(m.cpu.reg(UC_ARM_REG_SP), sp);
        EXPECT_EQ(m.cpu.reg(UC_ARM_REG_IPSR), 0u);
        // The frame stays in SRAM below the stack: 8 words, 8-byte aligned,
        // the pad flag in the stacked xPSR when a word was skipped.
        const bool pad = sp & 4u;
        const uint32_t frame = sp - 32 - (pad ? 4 : 0);
        uint32_t words[8];
        ASSERT_EQ(m.cpu.stack_used() >= 32, true);
        for (int i = 0; i < 8; i++) words[i] = m.cpu.peek(frame + 4 * uint32_t(i));
        EXPECT_EQ(words[0], 10u);
        EXPECT_EQ(words[3], 13u);
        EXPECT_TRUE(words[6] == 0x48 || words[6] == 0x4A) << std::hex << words[6];
        EXPECT_EQ((words[7] >> 9) & 1u, pad ? 1u : 0u);
        EXPECT_EQ((words[7] >> 24) & 1u, 1u);  // Thumb
    }
}

TEST(ArmCpu, InterruptBetweenCompareAndBranchKeepsTheFlags) {
    Program p;
    p.code(0x40, {0x2005,    // movs r0, #5
                  0x280F,    // cmp r0, #15
                  0xE7FF,    // b next (ends the block)
                  0xD901,    // next: bls lower
                  0x2601,    // movs r6, #1
                  0xE7FE,    // b .
                  0x2602,    // lower: movs r6, #2
                  0xE7FE});  // b .
    // The handler leaves the flags the other way (7 - 0: C set, Z clear).
    p.code(0x80, {0x4A02, 0x2307, 0x6053, 0x2B00, 0x4770});  // ... str r3, [r2, #4]; cmp r3, #0; bx lr
    p.word(0x8C, kReg);
    Machine m(p);
    ASSERT_EQ(m.cpu.run(4), ArmCpu::Exit::Limit);
    ASSERT_EQ(m.cpu.reg(UC_ARM_REG_PC) & ~1u, 0x46u);
    m.bus.pending = kSysTick;
    ASSERT_NE(m.cpu.run(100), ArmCpu::Exit::Fault) << m.cpu.fault();
    EXPECT_EQ(m.bus.taken, 1);
    EXPECT_EQ(m.cpu.reg(UC_ARM_REG_R6), 2u);
}

TEST(ArmCpu, InterruptRaisedByARegisterWriteIsTakenAfterIt) {
    Program p;
    p.code(0x40, {0x4A05,    // ldr r2, [pc, #20]  (0x58)
                  0x2101,    // movs r1, #1
                  0x2000,    // movs r0, #0
                  0x6011,    // str r1, [r2]: raises the interrupt
                  0x3001,    // adds r0, #1
                  0x3001,    // adds r0, #1
                  0x3001,    // adds r0, #1
                  0xE7FE});  // b .
    p.word(0x58, kReg);
    Machine m(p);
    m.bus.raise_on_write = true;
    while (m.cpu.cycles() < 200) ASSERT_NE(m.cpu.run(200), ArmCpu::Exit::Fault) << m.cpu.fault();
    EXPECT_EQ(m.bus.taken, 1);
    EXPECT_EQ(m.cpu.reg(UC_ARM_REG_R0), 3u);
    ASSERT_EQ(m.bus.writes.size(), 2u);
    EXPECT_EQ(m.bus.writes[0].addr, kReg);
}

// The engine ends a block at each 1 KB page, so a block can begin inside an
// IT block, and an interrupt is taken there: the handler runs unconditionally
// (the thread's IT state would skip its first load here), and the thread's
// conditional instruction still obeys its IT after the return. The second
// round is tail-chained: the interrupt is pending again at the return.
TEST(ArmCpu, InterruptInsideAnItBlock) {
    for (int chained : {0, 1}) {
        SCOPED_TRACE(chained);
        Program p;
        p.word(4, 0x3F7);
        p.code(0x3F6, {0x2200,    // movs r2, #0  (the handler's str would hit flash)
                       0x2000,    // movs r0, #0
                       0x2800,    // loop: cmp r0, #0  (Z set)
                       0xBF00,    // nop
                       0xBF18,    // it ne  (the last halfword of the page)
                       0x2601,    // movne r6, #1  (never runs)
                       0x3401,    // adds r4, #1
                       0xE7F9});  // b loop
        Machine m(p);
        m.bus.raise_after_ack = chained;
        // Stop the engine at the block that starts on the new page, inside the IT block.
        uint64_t limit = 1;
        for (; limit < 200; limit++) {
            ASSERT_EQ(m.cpu.run(limit), ArmCpu::Exit::Limit) << m.cpu.fault();
            if ((m.cpu.reg(UC_ARM_REG_PC) & ~1u) == 0x400u) break;
        }
        ASSERT_EQ(m.cpu.reg(UC_ARM_REG_PC) & ~1u, 0x400u);
        ASSERT_NE(m.cpu.reg(UC_ARM_REG_XPSR) & 0x0600FC00u, 0u) << "not inside the IT block";
        const uint32_t r4 = m.cpu.reg(UC_ARM_REG_R4);
        m.bus.pending = kSysTick;
        ASSERT_NE(m.cpu.run(limit + 200), ArmCpu::Exit::Fault) << m.cpu.fault();
        EXPECT_EQ(m.bus.taken, 1 + chained);
        ASSERT_EQ(m.bus.writes.size(), size_t(1 + chained));
        for (const ScriptBus::Write &w : m.bus.writes) {
            EXPECT_EQ(w.addr, kAck);
            EXPECT_EQ(w.value, 7u);
        }
        EXPECT_FALSE(m.cpu.in_handler());
        EXPECT_EQ(m.cpu.reg(UC_ARM_REG_R6), 0u);
        EXPECT_GT(m.cpu.reg(UC_ARM_REG_R4), r4);
        EXPECT_EQ(m.cpu.reg(UC_ARM_REG_SP), 0x20008000u);
        EXPECT_EQ(m.cpu.reg(UC_ARM_REG_IPSR), 0u);
    }
}

TEST(ArmCpu, MaskedInterruptWaitsForPrimaskToClear) {
    Program p;
    p.code(0x40, {0xB672,    // cpsid i
                  0x2500,    // movs r5, #0
                  0x2064,    // movs r0, #100
                  0x3801,    // loop: subs r0, #1
                  0xD1FD,    // bne loop
                  0x2501,    // movs r5, #1
                  0xB662,    // cpsie i
                  0xE7FE});  // b .
    // The handler writes r5 to the acknowledge register.
    p.code(0x80, {0x4A02, 0x6055, 0x4770});  // ldr r2,[pc,#8]; str r5,[r2,#4]; bx lr
    Machine m(p);
    ASSERT_EQ(m.cpu.run(10), ArmCpu::Exit::Limit);
    m.bus.pending = kSysTick;
    for (uint64_t limit = 20; limit < 2000; limit += 20) ASSERT_NE(m.cpu.run(limit), ArmCpu::Exit::Fault);
    ASSERT_EQ(m.bus.writes.size(), 1u);
    EXPECT_EQ(m.bus.writes[0].value, 1u);  // after the masked section
}

TEST(ArmCpu, FloatingPointThreadGetsTheExtendedFrame) {
    Program p;
    // Enable the FPU (CPACR), put 10 in s0 and 11 in s1, then count in r4.
    p.code(0x40, {0x4906,          // ldr r1, [pc, #24]  (0x5C: CPACR address)
                  0x4A07,          // ldr r2, [pc, #28]  (0x60: full access value)
                  0x600A,          // str r2, [r1]
                  0x200A,          // movs r0, #10
                  0xEE00, 0x0A10,  // vmov s0, r0
                  0x200B,          // movs r0, #11
                  0xEE00, 0x0A90,  // vmov s1, r0
                  0x3401,          // loop: adds r4, #1
                  0xE7FD});        // b loop
    p.word(0x5C, 0xE000ED88u);
    p.word(0x60, 0x00F00000u);
    // The handler clobbers s0 and s1.
    p.code(0x80, {0x4A03,          // ldr r2, [pc, #12]  (0x90)
                  0x2300,          // movs r3, #0
                  0xEE00, 0x3A10,  // vmov s0, r3
                  0xEE00, 0x3A90,  // vmov s1, r3
                  0x6053,          // str r3, [r2, #4]
                  0x4770});        // bx lr
    p.word(0x90, kReg);
    ElfImage img = p.image();
    struct CpacrBus : ScriptBus {
        bool read(uint32_t addr, uint32_t *v) override { return addr == 0xE000ED88u ? (*v = 0, true) : ScriptBus::read(addr, v); }
        bool write(uint32_t addr, uint32_t v) override { return addr == 0xE000ED88u || ScriptBus::write(addr, v); }
    } bus;
    ArmCpu cpu(img, bus);
    ASSERT_EQ(cpu.run(60), ArmCpu::Exit::Limit) << cpu.fault();
    ASSERT_EQ(cpu.reg(UC_ARM_REG_CONTROL) & 4u, 4u) << "FPCA after floating-point use";
    bus.pending = kSysTick;
    ASSERT_NE(cpu.run(120), ArmCpu::Exit::Fault) << cpu.fault();
    bus.pending = 0;
    ASSERT_NE(cpu.run(200), ArmCpu::Exit::Fault) << cpu.fault();
    EXPECT_EQ(bus.taken, 1);
    EXPECT_EQ(cpu.reg(UC_ARM_REG_S0), 10u);
    EXPECT_EQ(cpu.reg(UC_ARM_REG_S1), 11u);
    EXPECT_EQ(cpu.reg(UC_ARM_REG_SP), 0x20008000u);
    EXPECT_EQ(cpu.reg(UC_ARM_REG_CONTROL) & 4u, 4u);
}

struct FaultCase {
    const char *name;
    std::initializer_list<uint16_t> code;
    const char *expect;
};

TEST(ArmCpu, FaultsStopTheRunWithPcSymbolAndRegisters) {
    const FaultCase cases[] = {
        {"unclaimed register", {0x4A01, 0x6811, 0xE7FE, 0, 0x0100, 0x4000}, "no model claims"},  // ldr r1, [r2=0x40000100]
        {"undefined instruction", {0x2107, 0xDE00}, "undefined instruction"},
        {"write to flash", {0x2280, 0x6011}, "write to flash"},                         // str r1, [r2=0x80]
        {"unmapped memory", {0x4A01, 0x6810, 0xE7FE, 0, 0x0000, 0x3000}, "unmapped"},  // ldr r0, [r2=0x30000000]
        {"byte access to a register", {0x4A01, 0x7810, 0xE7FE, 0, 0x0000, 0x4000}, "1-byte read"},  // ldrb r0, [r2]
    };
    for (const FaultCase &c : cases) {
        SCOPED_TRACE(c.name);
        Program p;
        p.code(0x40, c.code);
        Machine m(p);
        EXPECT_EQ(m.cpu.run(1000), ArmCpu::Exit::Fault);
        EXPECT_NE(m.cpu.fault().find(c.expect), std::string::npos) << m.cpu.fault();
        EXPECT_NE(m.cpu.fault().find("(reset_code"), std::string::npos) << m.cpu.fault();
        EXPECT_NE(m.cpu.fault().find("r12"), std::string::npos);
        EXPECT_EQ(m.cpu.run(2000), ArmCpu::Exit::Fault);  // stays stopped
    }
}

TEST(ArmCpu, ResetRestartsFromTheVectorWithSramRefilled) {
    Machine m(counting_thread(0x20008000u));
    m.bus.pending = kSysTick;
    ASSERT_NE(m.cpu.run(200), ArmCpu::Exit::Fault);
    EXPECT_GT(m.cpu.stack_used(), 0u);
    m.cpu.reset();
    EXPECT_EQ(m.cpu.stack_used(), 0u);
    EXPECT_EQ(m.cpu.cycles(), 0u);
    EXPECT_EQ(m.cpu.reg(UC_ARM_REG_PC) & ~1u, 0x40u);
    EXPECT_EQ(m.cpu.reg(UC_ARM_REG_SP), 0x20008000u);
}

}  // namespace

// Thread code: marks, then WFE (twice) or WFI, marks again, and spins.
Program sleeper(uint16_t wfx, bool twice) {
    Program p;
    p.code(0x40, {0x4A04,                 // ldr r2, [pc, #16]  (0x54)
                  0x2101,                 // movs r1, #1
                  0x6011,                 // str r1, [r2]
                  wfx,                    // wfe or wfi
                  uint16_t(twice ? wfx : 0xBF00),  // again, or nop
                  0x6011,                 // str r1, [r2]
                  0xE7FE});               // b .
    p.word(0x54, kReg);
    return p;
}

TEST(ArmCpu, WaitForInterruptOrEventSleepsWithItsCyclesCounted) {
    const uint16_t kWfe = 0xBF20, kWfi = 0xBF30;
    struct Case {
        uint16_t wfx;
        bool twice, wfe;
    } cases[] = {{kWfi, false, false}, {kWfe, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wfx);
        Machine m(sleeper(c.wfx, c.twice));
        ASSERT_EQ(m.cpu.run(1000), ArmCpu::Exit::Sleep) << m.cpu.fault();
        EXPECT_EQ(m.cpu.asleep_in_wfe(), c.wfe);
        ASSERT_EQ(m.bus.writes.size(), 1u);
        const uint64_t awake = m.cpu.cycles();
        m.cpu.sleep_until(awake + 5000);  // the board lets time pass
        EXPECT_EQ(m.cpu.cycles(), awake + 5000);
        EXPECT_EQ(m.cpu.asleep_cycles(), 5000u);
        // Woken, the thread goes on after the instruction.
        ASSERT_EQ(m.cpu.run(m.cpu.cycles() + 100), ArmCpu::Exit::Limit);
        ASSERT_EQ(m.bus.writes.size(), 2u);
        // The cycles asleep, and the next block's few.
        EXPECT_GT(m.bus.writes[1].cycles, awake + 5000);
        EXPECT_LT(m.bus.writes[1].cycles, awake + 5010);
    }
}

TEST(ArmCpu, AnInterruptSinceTheLastWfeEndsTheNextAtOnce) {
    // The interrupt is taken before the first WFE: exception entry and
    // return set the event register, so that WFE falls through; the second
    // one sleeps.
    Machine m(sleeper(0xBF20, true));
    m.bus.pending = kSysTick;
    ArmCpu::Exit exit = ArmCpu::Exit::Limit;
    for (int i = 0; i < 10 && exit != ArmCpu::Exit::Sleep; i++) {
        exit = m.cpu.run(m.cpu.cycles() + 1000);
        ASSERT_NE(exit, ArmCpu::Exit::Fault) << m.cpu.fault();
    }
    EXPECT_EQ(exit, ArmCpu::Exit::Sleep);
    EXPECT_EQ(m.bus.taken, 1);
    EXPECT_EQ(m.cpu.reg(UC_ARM_REG_PC) & ~1u, 0x4Au);  // after the second WFE
}
