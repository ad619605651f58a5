#include "board/board.h"

#include <climits>
#include <cstdio>

#include "chip/board_pins.h"
#include "chip/tm4c123.h"
#include "board/device_group.h"

Board *Board::current = nullptr;

static std::string hex(uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

Board::Board(World &w)
    : world(w),
      sysctl(w.sched),
      core(w.sched, own(w.sched), sysctl.clock()),
      eeprom(w.sched, w.eeprom),
      adc(w.sched, own(w.sched)),
      timer0(w.sched, own(w.sched), sysctl.clock()) {
    const SysClock &clk = sysctl.clock();
    for (size_t i = 0; i < gpios_.size(); i++) {
        // Locked at reset: the JTAG pins PC0-PC3, and PD7 and PF0.
        uint8_t locked = 0;
        if (i == 2) locked = 0x0F;
        if (i == 3) locked = 0x80;
        if (i == 5) locked = 0x01;
        gpios_[i] = std::make_unique<GpioModel>(locked);
    }
    for (size_t i = 0; i < uarts_.size(); i++) uarts_[i] = std::make_unique<UartModel>(w.sched, own(w.sched), clk);
    for (size_t i = 0; i < ssis_.size(); i++) ssis_[i] = std::make_unique<SsiModel>(w.sched, own(w.sched), clk);
    sysctl.on_clocks_changed = [this] { clocks_changed(); };
    sysctl.on_reset = [this](uint32_t cls, uint32_t inst) {
        if (cls == SYSCTL_CLASS_UART && inst < 8) uarts_[inst]->reset();
        if (cls == SYSCTL_CLASS_SSI && inst < 4) ssis_[inst]->reset();
        if (cls == SYSCTL_CLASS_ADC && inst == 0) adc.reset();
        if (cls == SYSCTL_CLASS_EEPROM) eeprom.reset();
        if (cls == SYSCTL_CLASS_TIMER && inst == 0) timer0.reset();
    };
    const uint32_t uart_vectors[8] = {INT_UART0, INT_UART1, INT_UART2, INT_UART3,
                                      INT_UART4, INT_UART5, INT_UART6, INT_UART7};
    for (int i = 0; i < 8; i++) irq_sources_.push_back({uart_vectors[i], uarts_[i].get()});
    irq_sources_.push_back({INT_ADC0SS0, &adc});
    irq_sources_.push_back({INT_HIBERNATE, &w.hib});
    irq_sources_.push_back({INT_TIMER0A, &timer0});
    // GPIO ports A to E, F to H, J to L, M and N, and P, in runs of vector numbers.
    const uint32_t gpio_vectors[14] = {INT_GPIOA,     INT_GPIOA + 1, INT_GPIOA + 2, INT_GPIOA + 3, INT_GPIOA + 4,
                                       INT_GPIOF,     INT_GPIOF + 1, INT_GPIOF + 2, INT_GPIOJ,     INT_GPIOJ + 1,
                                       INT_GPIOJ + 2, INT_GPIOM,     INT_GPIOM + 1, INT_GPIOP};
    for (size_t i = 0; i < gpios_.size(); i++) irq_sources_.push_back({gpio_vectors[i], gpios_[i].get()});
    // Each peripheral answers only while its clock is enabled in its class's
    // gating register.
    auto gated = [this](Region r, uint32_t cls, uint32_t inst, const char *reg) {
        r.gate = sysctl.rcgc(cls);
        r.gate_bit = 1u << inst;
        r.gate_name = reg;
        return r;
    };
    const char ports[] = "ABCDEFGHJKLMNP";
    for (size_t i = 0; i < gpios_.size(); i++) {
        const uint32_t base = GPIO_PORTA_BASE + uint32_t(i) * GPIO_PORT_SPAN;
        map_.push_back(gated({base, 0x1000, gpios_[i].get(), std::string("GPIO port ") + ports[i], true,
                              base == GPIO_PORTN_BASE},
                             SYSCTL_CLASS_GPIO, uint32_t(i), "RCGCGPIO"));
    }
    for (size_t i = 0; i < uarts_.size(); i++)
        map_.push_back(gated({UART0_BASE + uint32_t(i) * 0x1000, 0x1000, uarts_[i].get(), "UART" + std::to_string(i)},
                             SYSCTL_CLASS_UART, uint32_t(i), "RCGCUART"));
    for (size_t i = 0; i < ssis_.size(); i++)
        map_.push_back(gated({SSI0_BASE + uint32_t(i) * 0x1000, 0x1000, ssis_[i].get(), "SSI" + std::to_string(i), false},
                             SYSCTL_CLASS_SSI, uint32_t(i), "RCGCSSI"));
    map_.push_back({SYSCTL_BASE, 0x1000, &sysctl, "system control"});
    map_.push_back({0xE000E000u, 0x1000, &core, "core peripherals (SysTick, NVIC, SCB)", true, true});
    map_.push_back(gated({HIB_BASE, 0x1000, &w.hib, "hibernation module", true, true}, SYSCTL_CLASS_HIB, 0, "RCGCHIB"));
    map_.push_back(gated({EEPROM_BASE, 0x1000, &eeprom, "EEPROM"}, SYSCTL_CLASS_EEPROM, 0, "RCGCEEPROM"));
    map_.push_back(gated({ADC0_BASE, 0x1000, &adc, "ADC0"}, SYSCTL_CLASS_ADC, 0, "RCGCADC"));
    map_.push_back(gated({TIMER0_BASE, 0x1000, &timer0, "timer 0"}, SYSCTL_CLASS_TIMER, 0, "RCGCTIMER"));
    pages_.fill(nullptr);
    for (const Region &r : map_) {
        if (r.base == 0xE000E000u) core_region_ = &r;
        else
            for (uint32_t page = 0; page < r.size / 0x1000; page++) pages_[((r.base - kPeripherals) >> 12) + page] = &r;
    }
    // The console line talks to UART0.
    uarts_[0]->on_transmit = [this](uint8_t b) { world.console.transmitted(b); };
    world.console.uart = uarts_[0].get();
    world.hib.processor_powered(true);
    // Every model hears how its clock starts: off but for the hibernation module's.
    for (uint32_t &g : gates_) g = ~0u;
    clock_changes_ = ~sysctl.clock().changes;
    clocks_changed();
    // The outside devices see a freshly reset board.
    for (DeviceGroup *g : world.devices()) g->attach(*this);
}

int Board::own(Scheduler &s) {
    owners_.push_back(s.new_owner());
    return owners_.back();
}

Board::~Board() {
    for (DeviceGroup *g : world.devices()) g->detach();
    for (int owner : owners_) world.sched.cancel_owner(owner);
    world.console.uart = nullptr;
    world.hib.processor_powered(false);
    if (current == this) current = nullptr;
}

GpioModel &Board::gpio(char port) {
    // Ports A to H, then J to N and P (no I or O).
    static constexpr int8_t index[16] = {0, 1, 2, 3, 4, 5, 6, 7, -1, 8, 9, 10, 11, 12, -1, 13};
    const unsigned i = unsigned(port - 'A');
    return *gpios_[i < 16 && index[i] >= 0 ? size_t(index[i]) : 0];
}

void Board::unmodelled(const char *kind, uint32_t addr, const Region *region) {
    if (region) {
        world.unmodelled(kind, addr, region->name + " offset 0x" + hex(addr - region->base, 3) + ", not modelled");
        return;
    }
    // The model whose range lies closest to the address.
    const Region *near = nullptr;
    uint32_t best = UINT32_MAX;
    for (const Region &r : map_) {
        const uint32_t d = addr < r.base ? r.base - addr : addr - (r.base + r.size - 1);
        if (d < best) best = d, near = &r;
    }
    world.unmodelled(kind, addr, "no model; nearest " + near->name + " at 0x" + hex(near->base, 8));
}

void Board::unclocked(const char *kind, uint32_t addr, const Region *region) {
    world.unclocked(kind, addr,
                    region->name + " offset 0x" + hex(addr - region->base, 3) + ", clock off in " + region->gate_name);
}

bool Board::irq_disable() {
    const bool was = primask_;
    primask_ = true;
    return was;
}

// Runs the exception handlers that are pending and enabled, one at a time
// and without nesting, as on the chip (no priorities are set).
void Board::deliver_pending() {
    in_handler_ = true;
    for (int round = 0; round < 64; round++) {
        uint32_t vector = 0;
        if (core.systick_pending()) {
            vector = FAULT_SYSTICK;
            core.clear_systick_pending();
        } else if (quiet_at_ != changes()) {
            if (enabled_at_ != core.enable_changes()) {
                // Only the sources the NVIC has enabled can interrupt, in their order.
                enabled_at_ = core.enable_changes();
                enabled_sources_.clear();
                for (auto &src : irq_sources_)
                    if (core.irq_enabled(src.first)) enabled_sources_.push_back(src);
            }
            for (auto &src : enabled_sources_) {
                if (src.second->irq()) {
                    vector = src.first;
                    break;
                }
            }
            if (!vector) quiet_at_ = changes();
        }
        if (!vector) break;
        taken_[vector]++;
        if (vectors_[vector]) vectors_[vector]();
        if (primask_) break;
    }
    in_handler_ = false;
}

uint32_t Board::pending_interrupt() const {
    if (core.systick_pending()) return FAULT_SYSTICK;
    for (auto &src : irq_sources_)
        if (src.second->irq() && core.irq_enabled(src.first)) return src.first;
    return 0;
}

bool Board::latch_pending() {
    bool fresh = false;
    for (auto &src : irq_sources_)
        if (!core.irq_enabled(src.first) && src.second->irq() && core.latch_pending(src.first)) {
            fresh = true;
            if (!core.sevonpend()) continue;
            woken_[src.first]++;
            if (sysctl.mode() == PowerMode::DeepSleep) deep_woken_[src.first]++;
        }
    return fresh && core.sevonpend();
}

void Board::interrupt_taken(uint32_t vector) {
    if (vector == FAULT_SYSTICK) core.clear_systick_pending();
    if (vector < NUM_VECTORS) taken_[vector]++;
}

void Board::clocks_changed() {
    // A new system clock (or PIOSC) reaches every model that counts it.
    const bool rate = clock_changes_ != sysctl.clock().changes;
    clock_changes_ = sysctl.clock().changes;
    struct Class {
        uint32_t cls;
        Peripheral *const *models;
        size_t count;
    };
    Peripheral *adc_model = &adc, *timer_model = &timer0;
    Peripheral *gpios[14], *uarts[8], *ssis[4];
    for (size_t i = 0; i < gpios_.size(); i++) gpios[i] = gpios_[i].get();
    for (size_t i = 0; i < uarts_.size(); i++) uarts[i] = uarts_[i].get();
    for (size_t i = 0; i < ssis_.size(); i++) ssis[i] = ssis_[i].get();
    const Class classes[] = {{SYSCTL_CLASS_GPIO, gpios, 14}, {SYSCTL_CLASS_UART, uarts, 8}, {SYSCTL_CLASS_SSI, ssis, 4},
                             {SYSCTL_CLASS_ADC, &adc_model, 1},   {SYSCTL_CLASS_TIMER, &timer_model, 1}};
    for (const Class &c : classes) {
        const uint32_t word = sysctl.gate(c.cls);
        const uint32_t changed = rate ? ~0u : word ^ gates_[c.cls];
        gates_[c.cls] = word;
        for (size_t i = 0; i < c.count; i++)
            if ((changed >> i) & 1u) c.models[i]->clock_changed((word >> i) & 1u);
    }
    if (rate) core.clock_changed(true);
}

void Board::watched_read(uint32_t addr, uint32_t value) {
    if (addr == HIB_BASE + HIB_O_RTCC) poll_read_rtc_ = true;
    else if (addr == HIB_BASE + HIB_O_RTCSS || addr == NVIC_ST_CURRENT) poll_read_fine_clock_ = true;
    // The isolated converter's data ready, read through a masked data address.
    else if ((addr & ~0x3FFu) == BOARD_ISO_DRDY.port && (addr & (uint32_t(BOARD_ISO_DRDY.mask) << 2)))
        for (BoardObserver *o : observers_) o->converter_ready_read(value & BOARD_ISO_DRDY.mask);
}

HwPhase Board::set_phase(HwPhase phase) {
    const HwPhase was = phase_;
    phase_ = phase < HW_PHASE_COUNT ? phase : HW_PHASE_BOOT;
    for (BoardObserver *o : observers_) o->phase_marked(phase_);
    return was;
}

void Board::set_asleep(bool asleep) {
    if (asleep == asleep_) return;
    asleep_ = asleep;
    const PowerMode mode = !asleep ? PowerMode::Run : core.sleepdeep() ? PowerMode::DeepSleep : PowerMode::Sleep;
    sysctl.set_mode(mode);
    for (BoardObserver *o : observers_) o->power_mode(mode);
}

void Board::end_boot(SimTime delay, SimTime card_init) {
    if (asleep_) set_asleep(false);
    for (BoardObserver *o : observers_) o->boot_ended(delay, card_init);
    world.stats.add_interrupts(taken_, woken_, deep_woken_, world.stats.last_wake == 0x01);
}

SimTime Board::wait_target(bool sleeping) const {
    // Jump to the next event, at most 1 ms ahead so that bounded polls also
    // bound simulated time.
    const SimTime now = world.sched.now();
    const SimTime next = world.sched.next_time();
    SimTime target = now + kMs;
    // A wait that reads the RTC count is bounded by time, not by a count of
    // polls, and what it sees changes only when an event runs or the count
    // moves on. When it only looked (no register written, no finer clock
    // read), the 1 ms steps in which nothing it sees changes are skipped:
    // it next looks at the step in which the count changes, or at the next
    // event, exactly as it would have after stepping there. A sleeping wait
    // ends only at an event, or when a clock it reads moves on: it skips
    // the steps in which neither happens, whatever it wrote.
    if (poll_read_rtc_ && !poll_read_fine_clock_ && (sleeping || !poll_wrote_)) {
        const SimTime second = world.hib.next_count_at();
        target = now + (second - now + kMs - 1) / kMs * kMs;
    } else if (sleeping && !poll_read_fine_clock_ && next != kNever) {
        target = next;
    }
    return next < target ? next : target;
}

void Board::idle() { advance(wait_target(false)); }

// A deep sleep ends only at an interrupt or a wake-up event, so only at an
// event that may raise an interrupt line or pend the tick: the serial ports'
// quiet frames and a tick whose interrupt is off end none. The mode's clocks
// are in place before the next event is looked for.
SimTime Board::deep_sleep_target() const {
    const SimTime next = world.sched.next_loud_time(core.tick_interrupt_on() ? core.tick_timer() : nullptr);
    return next == kNever ? world.sched.now() + kMs : next;
}

void Board::sleep() {
    set_asleep(true);
    advance(core.sleepdeep() ? deep_sleep_target() : wait_target(true));
    if (core.sevonpend()) latch_pending();
    set_asleep(false);
}

void Board::delay(uint32_t count) {
    // Three cycles per count at the current system clock.
    for (BoardObserver *o : observers_) o->delay_began();
    const SimTime end = world.sched.now() + SimTime(count) * 3 * kSec / sysctl.sysclk();
    while (world.sched.now() < end) {
        SimTime target = world.sched.next_time();
        if (target > end) target = end;
        advance(target);
    }
    for (BoardObserver *o : observers_) o->delay_ended();
    deliver_interrupts();
}
