#include "cpu/arm_cpu.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kPeriphBase = 0x40000000u, kPeriphSize = 0x100000u;
constexpr uint32_t kScsBase = 0xE000E000u, kScsSize = 0x1000u;
constexpr uint32_t kControlFpca = 1u << 2;
constexpr uint32_t kXpsrPad = 1u << 9;     // stacked xPSR: the frame was realigned
constexpr uint32_t kXpsrThumb = 1u << 24;
// xPSR's IT bits (EPSR): the state of an IT block under way. The engine can
// stop at a block that begins inside one (a block ends at each 1 KB page).
constexpr uint32_t kXpsrIt = 0x0600FC00u;
constexpr uint32_t kExcReturnNoFp = 1u << 4;  // EXC_RETURN: a basic frame, without FP registers
// Cortex-M4 exception entry and return take about a dozen cycles each.
constexpr uint64_t kEntryCycles = 12, kReturnCycles = 10;
// The 16-bit encodings of WFE and WFI.
constexpr uint16_t kWfe = 0xBF20, kWfi = 0xBF30;

// Unicorn's exception numbers for what the image did wrong.
const char *exception_name(uint32_t intno) {
    switch (intno) {
    case 1: return "usage fault: undefined instruction";
    case 2: return "supervisor call (SVC) with no handler";
    case 3: return "bus fault on instruction fetch";
    case 4: return "bus fault on data access";
    case 7: return "breakpoint (BKPT)";
    case 17: return "usage fault: coprocessor (FPU) not enabled";
    case 18: return "usage fault: invalid state (not Thumb)";
    case 19: return "usage fault: stack overflow";
    case 22: return "usage fault: unaligned access";
    default: return "unexpected exception";
    }
}

const int kFrameRegs[8] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3,
                           UC_ARM_REG_R12, UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_XPSR};

}  // namespace

ArmCpu::ArmCpu(const ElfImage &image, CpuBus &bus, bool skip_idle) : ArmCpu(image, skip_idle) { bus_ = &bus; }

ArmCpu::ArmCpu(const ElfImage &image, bool skip_idle) : image_(image), skip_idle_(skip_idle) {
    error_ = setup();
    if (error_.empty()) reset();
}

std::string ArmCpu::setup() {
    uc_engine *uc;
    uc_err e = uc_open(UC_ARCH_ARM, uc_mode(UC_MODE_THUMB | UC_MODE_MCLASS), &uc);
    if (e != UC_ERR_OK) return failure("cannot start the CPU engine", e);
    uc_ = uc;
    if ((e = uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M4)) != UC_ERR_OK) return failure("no Cortex-M4 in the CPU engine", e);
    // SRAM is this object's memory: reset, exception frames and the idle
    // checks reach it directly.
    sram_.assign(kSramSize / 4, kSramFill);
    if ((e = uc_mem_map(uc_, kFlashBase, kFlashSize, UC_PROT_READ | UC_PROT_EXEC)) != UC_ERR_OK ||
        (e = uc_mem_map_ptr(uc_, kSramBase, kSramSize, UC_PROT_ALL, sram_.data())) != UC_ERR_OK)
        return failure("cannot map flash and SRAM", e);
    if ((e = uc_mmio_map(uc_, kPeriphBase, kPeriphSize, on_mmio_read<kPeriphBase>, this,
                         on_mmio_write<kPeriphBase>, this)) != UC_ERR_OK ||
        (e = uc_mmio_map(uc_, kScsBase, kScsSize, on_mmio_read<kScsBase>, this, on_mmio_write<kScsBase>, this)) !=
            UC_ERR_OK)
        return failure("cannot map the peripheral space", e);

    flash_.assign(kFlashSize, 0xFF);
    for (const ElfImage::Segment &s : image_.segments()) {
        if (s.load_addr < kFlashBase || s.load_addr - kFlashBase + s.bytes.size() > kFlashSize) {
            return image_.path() + ": a segment at " + std::to_string(s.load_addr) + " lies outside flash";
        }
        std::memcpy(flash_.data() + (s.load_addr - kFlashBase), s.bytes.data(), s.bytes.size());
    }
    if ((e = uc_mem_write(uc_, kFlashBase, flash_.data(), flash_.size())) != UC_ERR_OK)
        return failure("cannot program flash", e);
    flash_blocks_.resize(kFlashSize / 2);

    uc_hook h;
    if ((e = uc_hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void *>(on_block), this, 1, 0)) != UC_ERR_OK ||
        (e = uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void *>(on_interrupt), this, 1, 0)) != UC_ERR_OK ||
        (e = uc_hook_add(uc_, &h, UC_HOOK_MEM_INVALID, reinterpret_cast<void *>(on_bad_access), this, 1, 0)) !=
            UC_ERR_OK)
        return failure("cannot hook the CPU engine", e);
    if (skip_idle_ && (e = uc_hook_add(uc_, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(on_sram_write), this,
                                       kSramBase, kSramBase + kSramSize - 1)) != UC_ERR_OK)
        return failure("cannot hook the CPU engine", e);

    uint32_t main_addr;
    if (image_.symbol("main", &main_addr)) main_addr_ = main_addr;
    static const char kDelay[] = "_Z11SysCtlDelaym";
    if (image_.symbol(kDelay, &delay_addr_)) delay_size_ = image_.symbol_size(kDelay);
    image_.symbol("_Z15disk_initializeh", &card_init_addr_);
    image_.section(".stack", &stack_);
    return "";
}

ArmCpu::~ArmCpu() {
    if (uc_) uc_close(uc_);
}

std::string ArmCpu::failure(const char *what, int err) { return std::string(what) + ": " + uc_strerror(uc_err(err)); }

void ArmCpu::reset() {
    if (!uc_) return;
    std::fill(sram_.begin(), sram_.end(), kSramFill);
    for (int r = UC_ARM_REG_R0; r <= UC_ARM_REG_R12; r++) set_reg(r, 0);
    set_reg(UC_ARM_REG_CONTROL, 0);
    set_reg(UC_ARM_REG_PRIMASK, 0);
    set_reg(UC_ARM_REG_LR, 0xFFFFFFFFu);
    set_reg(UC_ARM_REG_SP, image_.word(kFlashBase) & ~3u);
    set_reg(UC_ARM_REG_PC, image_.word(kFlashBase + 4) | 1u);
    active_ = 0;
    cycles_ = main_cycles_ = delay_cycles_ = card_init_cycles_ = skipped_cycles_ = asleep_cycles_ = 0;
    engine_starts_ = 0;
    card_init_return_ = 1;
    stop_ = faulted_ = irq_waiting_ = event_ = sleep_wfe_ = false;
    block_end_ = 0;
    drop_turn();
    refused_ = 1;
    std::fill(std::begin(back_), std::end(back_), 1u);
    fault_.clear();
}

uint32_t ArmCpu::reg(int r) const {
    uint32_t v = 0;
    uc_reg_read(uc_, r, &v);
    return v;
}

void ArmCpu::set_reg(int r, uint32_t v) { uc_reg_write(uc_, r, &v); }

bool ArmCpu::primask() const { return reg(UC_ARM_REG_PRIMASK) & 1u; }

uint32_t ArmCpu::load(uint32_t addr) const {
    if (addr - kSramBase <= kSramSize - 4) {
        uint32_t v;
        std::memcpy(&v, reinterpret_cast<const uint8_t *>(sram_.data()) + (addr - kSramBase), 4);
        return v;
    }
    uint32_t v = 0;
    uc_mem_read(uc_, addr, &v, 4);
    return v;
}

void ArmCpu::store(uint32_t addr, uint32_t v) {
    if (addr - kSramBase <= kSramSize - 4) std::memcpy(reinterpret_cast<uint8_t *>(sram_.data()) + (addr - kSramBase), &v, 4);
    else uc_mem_write(uc_, addr, &v, 4);
}

uint32_t ArmCpu::stack_used() const {
    if (!stack_.size || stack_.addr - kSramBase > kSramSize || stack_.addr - kSramBase + stack_.size > kSramSize)
        return 0;
    const uint32_t *words = sram_.data() + (stack_.addr - kSramBase) / 4;
    const size_t n = stack_.size / 4;
    for (size_t i = 0; i < n; i++)
        if (words[i] != kSramFill) return uint32_t((n - i) * 4);
    return 0;
}

// Thumb-2: a halfword whose top five bits are 11101, 11110 or 11111 starts
// a 32-bit instruction; every other one is a 16-bit instruction.
const ArmCpu::Block &ArmCpu::block_info(uint32_t addr, uint32_t size) {
    const bool in_flash = addr - kFlashBase < kFlashSize && addr - kFlashBase + size <= kFlashSize;
    Block *b = in_flash ? &flash_blocks_[(addr - kFlashBase) / 2] : &other_block_;
    if (in_flash && b->size == size) return *b;
    std::vector<uint8_t> code(size);
    if (in_flash) std::memcpy(code.data(), flash_.data() + (addr - kFlashBase), size);
    else uc_mem_read(uc_, addr, code.data(), size);
    uint32_t count = 0;
    for (uint32_t i = 0; i + 1 < size;) {
        const uint32_t hw = code[i] | uint32_t(code[i + 1]) << 8;
        i += (hw >> 11) >= 0x1D ? 4 : 2;
        count++;
    }
    // subs r0, #1 (0x3801); bne back to it (0xD1FD).
    const bool delay = in_flash && size == 4 && code[0] == 0x01 && code[1] == 0x38 && code[2] == 0xFD && code[3] == 0xD1;
    *b = {size, count, delay};
    return *b;
}

void ArmCpu::on_block(uc_struct *uc, uint64_t addr, uint32_t size, void *self) {
    ArmCpu &c = *static_cast<ArmCpu *>(self);
    // Each instruction counts one cycle and each block (a branch) one more:
    // a two-instruction delay loop takes three cycles per turn, as on the chip.
    // A block stopped at its hook is not executed: it is counted when it runs.
    if (c.cycles_ >= c.limit_ || c.stop_) {
        uc_emu_stop(uc);
        return;
    }
    // An interrupt that waits for PRIMASK is taken as soon as it clears.
    if (c.irq_waiting_ && !(c.reg(UC_ARM_REG_PRIMASK) & 1u)) {
        c.stop_ = true;
        uc_emu_stop(uc);
        return;
    }
    const Block &b = c.block_info(uint32_t(addr), size);
    if (c.skip_idle_) {
        if (b.delay_loop) c.skip_delay_turns(uint32_t(addr));
        else c.track(uint32_t(addr));
        if (c.cycles_ >= c.limit_) {
            uc_emu_stop(uc);
            return;
        }
    }
    const uint32_t n = b.count + 1;
    c.cycles_ += n;
    if (uint32_t(addr) - c.delay_addr_ < c.delay_size_) c.delay_cycles_ += n;
    if (uint32_t(addr) == c.card_init_addr_ && c.card_init_return_ == 1) {
        c.card_init_return_ = c.reg(UC_ARM_REG_LR) & ~1u;
        c.card_init_since_ = c.cycles_ - n;
    } else if (uint32_t(addr) == c.card_init_return_) {
        c.card_init_cycles_ += c.cycles_ - n - c.card_init_since_;
        c.card_init_return_ = 1;
    }
    c.block_ = uint32_t(addr);
    c.block_end_ = uint32_t(addr) + size;
    if (c.block_ == c.main_addr_ && !c.main_cycles_) c.main_cycles_ = c.cycles_;
}

// At the delay loop's block with r0 = n, n more turns of three cycles run.
// All but the last are counted off at once, at most to the first turn whose
// block would find the run's limit reached, where running them turn by turn
// would also have stopped.
void ArmCpu::skip_delay_turns(uint32_t addr) {
    drop_turn();
    const uint32_t r0 = reg(UC_ARM_REG_R0);
    if (r0 < 2 || cycles_ >= limit_) return;
    const uint64_t room = limit_ - cycles_;
    const uint64_t k = std::min<uint64_t>(r0 - 1, (room + 2) / 3);
    set_reg(UC_ARM_REG_R0, r0 - uint32_t(k));
    cycles_ += 3 * k;
    skipped_cycles_ += 3 * k;
    if (addr - delay_addr_ < delay_size_) delay_cycles_ += 3 * k;
}

// The registers a turn of a polling loop must leave as it found them (the
// PC is the turn's start): the core registers, the status and mask
// registers, and, once the thread has used the FPU (CONTROL.FPCA, which a
// first floating-point instruction sets), the floating-point registers.
void ArmCpu::read_registers(uint32_t *out) const {
    static int ids[kTurnRegs];
    static bool made = false;
    if (!made) {
        int n = 0;
        for (int r = UC_ARM_REG_R0; r <= UC_ARM_REG_R12; r++) ids[n++] = r;
        for (int r : {UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_XPSR, UC_ARM_REG_PRIMASK, UC_ARM_REG_BASEPRI,
                      UC_ARM_REG_FPSCR, UC_ARM_REG_CONTROL})
            ids[n++] = r;
        for (int i = 0; i < 32; i++) ids[n++] = UC_ARM_REG_S0 + i;
        made = true;
    }
    void *ptrs[kTurnRegs];
    for (int i = 0; i < kTurnRegs; i++) ptrs[i] = &out[i];
    constexpr int kCore = 20, kControl = 19;
    uc_reg_read_batch(uc_, ids, ptrs, kCore);
    if (out[kControl] & kControlFpca) uc_reg_read_batch(uc_, ids + kCore, ptrs + kCore, kTurnRegs - kCore);
    else std::fill(out + kCore, out + kTurnRegs, 0u);
}

// Watching for a polling loop, in thread mode. The head of a turn is a
// block entered by a backward branch again among the last few backward
// branches (a loop that calls a function has more than one), or the block
// that read a steady register. A head whose clean turn changed the
// registers is not taken again until an interrupt has been.
void ArmCpu::track(uint32_t addr) {
    const uint32_t from = last_block_;
    last_block_ = addr;
    if (active_) return;
    if (head_) {
        if (addr == head_) end_turn();
        else if (cycles_ - turn_start_ > kMaxTurnCycles) drop_turn();
        return;
    }
    if (addr > from) return;
    if (addr != refused_ && std::find(std::begin(back_), std::end(back_), addr) != std::end(back_)) {
        start_turn(addr);
        return;
    }
    back_[n_back_++ % kBack] = addr;
}

void ArmCpu::start_turn(uint32_t head) {
    head_ = head;
    turn_clean_ = true;
    steady_until_ = UINT64_MAX;
    turn_start_ = cycles_;
    turn_delay_start_ = delay_cycles_;
    read_registers(turn_regs_);
}

// A turn came back to its head. When it was clean and left the registers
// as it found them, every following turn does the same until an event runs
// or a register it read moves on: no event ran during it (a run ends at the
// events that may raise an interrupt, and a read is steady only up to the
// next event of any kind), so the next turn starts from the same state and
// reads the same values. Those turns are counted off whole, up to the run's
// limit and the bound of the steady reads.
void ArmCpu::end_turn() {
    uint32_t regs[kTurnRegs];
    read_registers(regs);
    const bool same_regs = std::memcmp(regs, turn_regs_, sizeof regs) == 0;
    if (turn_clean_ && same_regs && !irq_waiting_ && !stop_) {
        const uint64_t turn = cycles_ - turn_start_;
        const uint64_t until = std::min(limit_, steady_until_);
        if (turn && until > cycles_) {
            const uint64_t k = (until - cycles_) / turn;
            cycles_ += k * turn;
            skipped_cycles_ += k * turn;
            delay_cycles_ += k * (delay_cycles_ - turn_delay_start_);
        }
    }
    if (!same_regs && turn_clean_) {
        // Not a polling loop at this head: look for another.
        refused_ = head_;
        drop_turn();
        return;
    }
    std::memcpy(turn_regs_, regs, sizeof regs);
    turn_clean_ = true;
    steady_until_ = UINT64_MAX;
    turn_start_ = cycles_;
    turn_delay_start_ = delay_cycles_;
}

// A store to SRAM: a turn that changes a word is not idle.
void ArmCpu::on_sram_write(uc_struct *, int, uint64_t addr, int size, int64_t value, void *self) {
    ArmCpu &c = *static_cast<ArmCpu *>(self);
    if (!c.head_ || !c.turn_clean_) return;
    const uint32_t off = uint32_t(addr) - kSramBase;
    if (off + uint32_t(size) > kSramSize) {
        c.turn_clean_ = false;
        return;
    }
    uint64_t now = 0;
    std::memcpy(&now, reinterpret_cast<const uint8_t *>(c.sram_.data()) + off, size_t(size));
    const uint64_t mask = size >= 8 ? ~0ull : (1ull << (8 * size)) - 1;
    if ((uint64_t(value) & mask) != now) c.turn_clean_ = false;
}

bool ArmCpu::try_interrupt() {
    if (active_) return false;  // equal priorities: taken when the handler returns
    const uint32_t exc = bus_->pending_interrupt();
    if (!exc) {
        irq_waiting_ = false;
        return false;
    }
    if (reg(UC_ARM_REG_PRIMASK) & 1u) {
        irq_waiting_ = true;
        return false;
    }
    irq_waiting_ = false;
    bus_->interrupt_taken(exc);
    enter(exc);
    return true;
}

// Exception entry as the core does it: the caller-saved registers (and,
// when the thread has used the FPU, S0-S15 and FPSCR) pushed on the stack,
// aligned to 8 bytes, then handler mode with EXC_RETURN in LR. The stacked
// xPSR keeps the IT state of an interrupted IT block, which the return puts
// back; the handler starts outside it, or its first instructions would run
// under the thread's condition.
void ArmCpu::enter(uint32_t exc) {
    const uint32_t xpsr = reg(UC_ARM_REG_XPSR);
    const uint32_t control = reg(UC_ARM_REG_CONTROL) & 7u;
    const bool fp = control & kControlFpca;
    const uint32_t sp = reg(UC_ARM_REG_SP);
    uint32_t frame = sp - (fp ? 26 : 8) * 4;
    const bool pad = frame & 4u;
    if (pad) frame -= 4;
    for (int i = 0; i < 8; i++) {
        uint32_t v = reg(kFrameRegs[i]);
        if (kFrameRegs[i] == UC_ARM_REG_PC) v &= ~1u;
        if (kFrameRegs[i] == UC_ARM_REG_XPSR) v = (xpsr & ~(kXpsrPad | 0x1FFu)) | (pad ? kXpsrPad : 0) | kXpsrThumb;
        store(frame + 4 * uint32_t(i), v);
    }
    if (fp) {
        for (int i = 0; i < 16; i++) store(frame + 0x20 + 4 * uint32_t(i), reg(UC_ARM_REG_S0 + i));
        store(frame + 0x60, reg(UC_ARM_REG_FPSCR));
        store(frame + 0x64, 0);
    }
    set_reg(UC_ARM_REG_SP, frame);
    exc_return_ = fp ? 0xFFFFFFE9u : 0xFFFFFFF9u;
    set_reg(UC_ARM_REG_LR, exc_return_);
    set_reg(UC_ARM_REG_CONTROL, control & ~kControlFpca);
    set_reg(UC_ARM_REG_XPSR, (xpsr & ~(kXpsrIt | 0x1FFu)) | kXpsrThumb);
    set_reg(UC_ARM_REG_IPSR, exc);
    active_ = exc;
    event_ = true;
    cycles_ += kEntryCycles;
    const uint32_t handler = image_.word(kFlashBase + 4 * exc);
    if (!(handler & 1u)) {
        set_fault("usage fault: vector " + std::to_string(exc) + " holds no Thumb handler", reg(UC_ARM_REG_PC));
        return;
    }
    set_reg(UC_ARM_REG_PC, handler);
}

// Exception return (a branch to EXC_RETURN in handler mode): the frame is
// unstacked and the thread goes on, or the next pending interrupt is taken.
void ArmCpu::leave(uint32_t exc_return) {
    const bool fp = !(exc_return & kExcReturnNoFp);
    uint32_t frame = reg(UC_ARM_REG_SP);
    uint32_t v[8];
    for (int i = 0; i < 8; i++) v[i] = load(frame + 4 * uint32_t(i));
    if (fp) {
        for (int i = 0; i < 16; i++) set_reg(UC_ARM_REG_S0 + i, load(frame + 0x20 + 4 * uint32_t(i)));
        set_reg(UC_ARM_REG_FPSCR, load(frame + 0x60));
    }
    const uint32_t xpsr = v[7];
    frame += (fp ? 26 : 8) * 4 + ((xpsr & kXpsrPad) ? 4 : 0);
    for (int i = 0; i < 6; i++) set_reg(kFrameRegs[i], v[i]);
    set_reg(UC_ARM_REG_SP, frame);
    set_reg(UC_ARM_REG_XPSR, xpsr & ~(kXpsrPad | 0x1FFu));  // flags and the IT state, as interrupted
    set_reg(UC_ARM_REG_IPSR, 0);
    const uint32_t control = reg(UC_ARM_REG_CONTROL) & 7u;
    set_reg(UC_ARM_REG_CONTROL, fp ? (control | kControlFpca) : (control & ~kControlFpca));
    active_ = 0;
    event_ = true;
    cycles_ += kReturnCycles;
    set_reg(UC_ARM_REG_PC, v[6] | 1u);
    try_interrupt();
}

void ArmCpu::on_interrupt(uc_struct *uc, uint32_t intno, void *self) {
    ArmCpu &c = *static_cast<ArmCpu *>(self);
    const uint32_t pc = c.reg(UC_ARM_REG_PC);
    if (intno == 8 && c.active_) {  // exception return
            c.leave(c.exc_return_);
        return;
    }
    c.set_fault(intno == 8 ? "exception return outside a handler" : exception_name(intno), pc);
    uc_emu_stop(uc);
}

bool ArmCpu::on_bad_access(uc_struct *, int type, uint64_t addr, int size, int64_t value, void *self) {
    ArmCpu &c = *static_cast<ArmCpu *>(self);
    char what[160];
    const char *kind = "access";
    switch (type) {
    case UC_MEM_READ_UNMAPPED: kind = "read of unmapped memory"; break;
    case UC_MEM_WRITE_UNMAPPED: kind = "write to unmapped memory"; break;
    case UC_MEM_FETCH_UNMAPPED: kind = "instruction fetch from unmapped memory"; break;
    case UC_MEM_WRITE_PROT: kind = "write to flash"; break;
    case UC_MEM_FETCH_PROT: kind = "instruction fetch from a non-executable region"; break;
    default: break;
    }
    if (type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT)
        std::snprintf(what, sizeof what, "bus fault: %s, %d bytes at 0x%08X (value 0x%X)", kind, size, unsigned(addr),
                      unsigned(value));
    else
        std::snprintf(what, sizeof what, "bus fault: %s, %d bytes at 0x%08X", kind, size, unsigned(addr));
    c.set_bus_fault(what);
    return false;
}

template <uint32_t kBase>
uint64_t ArmCpu::on_mmio_read(uc_struct *, uint64_t offset, unsigned size, void *self) {
    return static_cast<ArmCpu *>(self)->mmio_read(kBase + uint32_t(offset), size);
}

template <uint32_t kBase>
void ArmCpu::on_mmio_write(uc_struct *, uint64_t offset, unsigned size, uint64_t value, void *self) {
    static_cast<ArmCpu *>(self)->mmio_write(kBase + uint32_t(offset), size, uint32_t(value));
}

uint64_t ArmCpu::mmio_read(uint32_t addr, unsigned size) {
    char what[120];
    uint32_t v = 0;
    if (size != 4 || (addr & 3u)) {
        std::snprintf(what, sizeof what, "bus fault: %u-byte read of register 0x%08X (registers are words)", size, addr);
    } else if (!bus_->read(addr, &v)) {
        std::snprintf(what, sizeof what, "bus fault: read of 0x%08X, %s", addr, bus_->refusal(addr));
    } else {
        if (skip_idle_ && !active_) {
            const uint64_t steady = bus_->steady_until(addr);
            if (!head_) {
                // The reading block heads the turns of a loop that polls it.
                if (steady && block_ != refused_) {
                    // This turn began before its head: it only sets the start.
                    head_ = block_;
                    turn_clean_ = false;
                    turn_start_ = cycles_;
                }
            } else if (!steady) {
                turn_clean_ = false;
            } else if (steady < steady_until_) {
                steady_until_ = steady;
            }
        }
        return v;
    }
    set_bus_fault(what);
    uc_emu_stop(uc_);
    return 0;
}

void ArmCpu::mmio_write(uint32_t addr, unsigned size, uint32_t value) {
    char what[120];
    if (size != 4 || (addr & 3u)) {
        std::snprintf(what, sizeof what, "bus fault: %u-byte write of register 0x%08X (registers are words)", size, addr);
    } else if (!bus_->write(addr, value)) {
        std::snprintf(what, sizeof what, "bus fault: write of 0x%08X to 0x%08X, %s", value, addr, bus_->refusal(addr));
    } else {
        // The write may have raised an interrupt: take it at the next block.
        if (!active_ && bus_->pending_interrupt()) stop();
        return;
    }
    set_bus_fault(what);
    uc_emu_stop(uc_);
}

// Only the block hook stops the engine for good: stopped inside a memory
// access, it would resume at the start of the block and repeat the
// instructions before the access.
void ArmCpu::stop() { stop_ = true; }

// The engine keeps the PC per block, not per instruction, during a memory
// access: a bus fault names the block that made it.
void ArmCpu::set_bus_fault(const std::string &what) { set_fault(what, block_, "in the block at PC"); }

void ArmCpu::set_fault(const std::string &what, uint32_t pc, const char *where) {
    if (faulted_) return;
    faulted_ = true;
    char buf[200];
    std::snprintf(buf, sizeof buf, "%s\n  %s 0x%08X (%s), cycle %llu%s\n", what.c_str(), where, pc & ~1u,
                  image_.describe(pc & ~1u).c_str(), (unsigned long long)cycles_,
                  active_ ? (", in exception " + std::to_string(active_)).c_str() : "");
    fault_ = buf;
    static const char *names[16] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7",
                                    "r8", "r9", "r10", "r11", "r12", "sp", "lr", "pc"};
    for (int i = 0; i < 16; i++) {
        const int r = i < 13 ? UC_ARM_REG_R0 + i : (i == 13 ? UC_ARM_REG_SP : i == 14 ? UC_ARM_REG_LR : UC_ARM_REG_PC);
        std::snprintf(buf, sizeof buf, "  %-4s 0x%08X%s", names[i], reg(r), i % 4 == 3 ? "\n" : "");
        fault_ += buf;
    }
    std::snprintf(buf, sizeof buf, "  xpsr 0x%08X  primask %u  control 0x%X\n", reg(UC_ARM_REG_XPSR),
                  reg(UC_ARM_REG_PRIMASK) & 1u, reg(UC_ARM_REG_CONTROL) & 7u);
    fault_ += buf;
    const std::string caller = image_.describe(reg(UC_ARM_REG_LR) & ~1u);
    if (caller != "?") fault_ += "  lr is in " + caller + "\n";
}

ArmCpu::Exit ArmCpu::run(uint64_t limit) {
    if (!uc_ || faulted_ || !bus_) return Exit::Fault;
    limit_ = limit;
    stop_ = false;
    // Between runs events may have run: a turn is watched from its start.
    drop_turn();
    try_interrupt();
    if (faulted_) return Exit::Fault;
    if (cycles_ >= limit_) return Exit::Limit;
    const uint32_t pc = reg(UC_ARM_REG_PC);
    // The stop address 0 holds the initial stack pointer: it is never code.
    engine_starts_++;
    const uc_err e = uc_emu_start(uc_, pc | 1u, 0, 0, 0);
    if (faulted_) return Exit::Fault;
    // The engine stops after a WFI (as after a halt) and fails after a WFE
    // (which it does not know): the block just executed ends in one.
    const uint32_t next = reg(UC_ARM_REG_PC) & ~1u;
    if (block_end_ == next && next >= 2 && (e == UC_ERR_OK || e == UC_ERR_INSN_INVALID)) {
        uint16_t insn = 0;
        uc_mem_read(uc_, next - 2, &insn, 2);
        if (insn == kWfe || insn == kWfi) {
            block_end_ = 0;
            set_reg(UC_ARM_REG_PC, next | 1u);
            sleep_wfe_ = insn == kWfe;
            // An event that came since the last WFE ends this one at once.
            if (sleep_wfe_ && event_) {
                event_ = false;
                return Exit::Stopped;
            }
            return Exit::Sleep;
        }
    }
    if (e == UC_ERR_INSN_INVALID) {
        set_fault("usage fault: undefined instruction", reg(UC_ARM_REG_PC));
        return Exit::Fault;
    }
    if (e != UC_ERR_OK) {
        set_fault(std::string("CPU engine error: ") + uc_strerror(e), reg(UC_ARM_REG_PC));
        return Exit::Fault;
    }
    if ((reg(UC_ARM_REG_PC) & ~1u) == 0) {
        set_fault("jump to address 0", 0);
        return Exit::Fault;
    }
    return cycles_ >= limit_ ? Exit::Limit : Exit::Stopped;
}
