// The Cortex-M4F core that runs the ARM image instruction by instruction
// (the unicorn engine), with what the engine lacks done here: exception
// entry and return through the image's vector table, a cycle count, and
// fault reporting. Flash and SRAM are the engine's memory; the peripheral
// space and the system control page go to a CpuBus.
//
// Idle time is skipped exactly: the turns of the delay loop (subs r0, #1;
// bne) are counted off at once, and a polling loop whose last turn changed
// nothing (registers, SRAM, the values it read) and wrote no register is
// advanced in whole turns up to the next thing that could change what it
// reads. The cycle count, the bus accesses and their times are those of
// running every turn.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cpu/elf_image.h"

struct uc_struct;

// What the core sees of the board.
class CpuBus {
public:
    virtual ~CpuBus() = default;
    // Word accesses to the peripheral space (0x40000000-0x400FFFFF) and the
    // system control page (0xE000E000-0xE000EFFF); false when the access
    // faults (no model claims the address, or its peripheral is unclocked).
    virtual bool read(uint32_t addr, uint32_t *value) = 0;
    virtual bool write(uint32_t addr, uint32_t value) = 0;
    // Why an access to the address faulted, for the report.
    virtual const char *refusal(uint32_t addr) {
        (void)addr;
        return "which no model claims";
    }
    // The exception number of an interrupt that is pending and enabled, or 0.
    virtual uint32_t pending_interrupt() = 0;
    // The core takes that exception now (a pending SysTick is cleared).
    virtual void interrupt_taken(uint32_t exception) = 0;
    // After a read: until which cycle count the register keeps the value it
    // gave, with no side effect of reading it, unless an event runs first
    // (UINT64_MAX: until an event; 0: it may change at any time or by the
    // read itself). A polling loop is skipped only over steady reads.
    virtual uint64_t steady_until(uint32_t addr) {
        (void)addr;
        return 0;
    }
};

class ArmCpu {
public:
    static constexpr uint32_t kFlashBase = 0x00000000u, kFlashSize = 256 * 1024;
    static constexpr uint32_t kSramBase = 0x20000000u, kSramSize = 32 * 1024;
    // What SRAM holds at reset; the stack's high-water mark is the deepest
    // word that no longer holds it.
    static constexpr uint32_t kSramFill = 0xA5C3E10Fu;

    // skip_idle: skip idle loops (off: every turn runs, for comparison).
    ArmCpu(const ElfImage &image, CpuBus &bus, bool skip_idle = true);
    // A core kept over many boots (its translated code with it): the bus of
    // each boot is attached before it runs.
    explicit ArmCpu(const ElfImage &image, bool skip_idle = true);
    void attach(CpuBus &bus) { bus_ = &bus; }
    ~ArmCpu();
    ArmCpu(const ArmCpu &) = delete;
    ArmCpu &operator=(const ArmCpu &) = delete;
    // False (with the reason in error()) when the engine could not be set up.
    bool ok() const { return error_.empty(); }
    const std::string &error() const { return error_; }

    // Power-on reset: SRAM refilled, SP and PC from the vector table, thread
    // mode, the counts zeroed.
    void reset();

    enum class Exit { Limit, Stopped, Fault, Sleep };
    // Runs until the cycle count reaches limit (at a block boundary), until
    // stop() is called from a bus access, until the core goes to sleep (WFI,
    // or WFE with no event waiting), or until a fault. Pending interrupts
    // are taken at block boundaries.
    Exit run(uint64_t limit);
    // Asleep after Exit::Sleep: whether by WFE (which an event also ends),
    // and the cycles that pass asleep, up to a cycle count.
    bool asleep_in_wfe() const { return sleep_wfe_; }
    void sleep_until(uint64_t cycles) {
        if (cycles <= cycles_) return;
        asleep_cycles_ += cycles - cycles_;
        cycles_ = cycles;
    }
    uint64_t asleep_cycles() const { return asleep_cycles_; }
    bool primask() const;
    // From a bus access: end run() at the next block boundary (the access's
    // block is completed).
    void stop();
    // From a bus access: lower the limit of the current run().
    void limit_to(uint64_t limit) {
        if (limit < limit_) limit_ = limit;
    }

    uint64_t cycles() const { return cycles_; }
    // The cycle count when the image's main() was entered (0 before).
    uint64_t main_cycles() const { return main_cycles_; }
    // Cycles spent in the image's busy-wait function (SysCtlDelay), when the
    // image names it: the fixed waits of the firmware.
    uint64_t delay_cycles() const { return delay_cycles_; }
    // Cycles from the entry of the card driver's initialisation
    // (disk_initialize) to its return, when the image names it.
    uint64_t card_init_cycles() const { return card_init_cycles_; }
    // Deepest use of the stack region since reset, in bytes, and its size.
    uint32_t stack_used() const;
    uint32_t stack_size() const { return stack_.size; }

    // Set when run() returned Exit::Fault: what happened, the faulting PC
    // with its symbol, and the register file.
    const std::string &fault() const { return fault_; }

    uint32_t reg(int uc_reg) const;
    uint32_t peek(uint32_t addr) const { return load(addr); }
    // Cycles passed over by skipping idle loops (included in cycles()).
    uint64_t skipped_cycles() const { return skipped_cycles_; }
    // Times the engine was started since reset (each run that executes).
    uint64_t engine_starts() const { return engine_starts_; }
    void set_reg(int uc_reg, uint32_t value);
    bool in_handler() const { return active_ != 0; }

private:
    static void on_block(uc_struct *uc, uint64_t addr, uint32_t size, void *self);
    static void on_interrupt(uc_struct *uc, uint32_t intno, void *self);
    static bool on_bad_access(uc_struct *uc, int type, uint64_t addr, int size, int64_t value, void *self);
    static void on_sram_write(uc_struct *uc, int type, uint64_t addr, int size, int64_t value, void *self);
    template <uint32_t kBase>
    static uint64_t on_mmio_read(uc_struct *uc, uint64_t offset, unsigned size, void *self);
    template <uint32_t kBase>
    static void on_mmio_write(uc_struct *uc, uint64_t offset, unsigned size, uint64_t value, void *self);
    uint64_t mmio_read(uint32_t addr, unsigned size);
    void mmio_write(uint32_t addr, unsigned size, uint32_t value);

    struct Block;
    const Block &block_info(uint32_t addr, uint32_t size);
    void skip_delay_turns(uint32_t addr);
    void track(uint32_t addr);
    void start_turn(uint32_t head);
    void end_turn();
    void drop_turn() { head_ = 0; }
    void read_registers(uint32_t *out) const;
    bool try_interrupt();
    void enter(uint32_t exception);
    void leave(uint32_t exc_return);
    void set_fault(const std::string &what, uint32_t pc, const char *where = "at PC");
    void set_bus_fault(const std::string &what);
    std::string setup();
    static std::string failure(const char *what, int err);
    uint32_t load(uint32_t addr) const;
    void store(uint32_t addr, uint32_t value);

    const ElfImage &image_;
    CpuBus *bus_ = nullptr;
    const bool skip_idle_;
    uc_struct *uc_ = nullptr;
    std::string error_, fault_;
    uint64_t cycles_ = 0, limit_ = 0, main_cycles_ = 0, asleep_cycles_ = 0;
    // The event register (set by exception entry and return, cleared by the
    // WFE it ends) and the end of the last block executed (a WFE or WFI
    // ends its block, and the engine stops after it).
    bool event_ = false, sleep_wfe_ = false;
    uint32_t block_end_ = 0;
    uint32_t main_addr_ = 1;  // odd: never a block address
    uint32_t delay_addr_ = 0, delay_size_ = 0;
    uint64_t delay_cycles_ = 0;
    uint32_t card_init_addr_ = 1, card_init_return_ = 1;  // odd: no block
    uint64_t card_init_cycles_ = 0, card_init_since_ = 0;
    uint32_t active_ = 0;     // the exception being handled, 0 in thread mode
    uint32_t exc_return_ = 0;
    uint32_t block_ = 0;      // start of the block being executed
    bool stop_ = false, faulted_ = false, irq_waiting_ = false;
    ElfImage::Section stack_{0, 0};
    // Instruction count of each translated block, by its start address, and
    // whether it is the delay loop (subs r0, #1; bne to itself).
    struct Block {
        uint32_t size = 0;
        uint32_t count = 0;
        bool delay_loop = false;
    };
    std::vector<Block> flash_blocks_;
    Block other_block_;           // a block outside flash (not cached)
    std::vector<uint8_t> flash_;  // the flash contents, for counting instructions
    std::vector<uint32_t> sram_;  // the engine's SRAM itself

    // The turn of a polling loop being watched: it starts at block head_.
    // A turn is clean when it wrote no register and no SRAM word with a new
    // value, took no interrupt and read only steady registers (steady up to
    // the cycle count steady_until_).
    static constexpr int kTurnRegs = 52;
    static constexpr uint64_t kMaxTurnCycles = 4096;  // a longer turn is no polling loop
    static constexpr int kBack = 4;  // backward branches remembered
    uint32_t head_ = 0, last_block_ = 0, refused_ = 1;
    uint32_t back_[kBack] = {1, 1, 1, 1};  // odd: no block
    unsigned n_back_ = 0;
    bool turn_clean_ = false;
    uint64_t turn_start_ = 0, turn_delay_start_ = 0, steady_until_ = 0, skipped_cycles_ = 0;
    uint64_t engine_starts_ = 0;
    uint32_t turn_regs_[kTurnRegs] = {};
};
