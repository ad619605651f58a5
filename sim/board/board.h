// The processor side of the simulated board for one boot: every volatile
// peripheral model, the address map, interrupt delivery and the idle/delay
// primitives. A new Board is made at every power-up and wake-up (a true
// reset); the World carries what survives. The world's outside devices are
// wired to the board while it exists, and observers (the phase meter, the
// charge accounting) hear what the processor does.
#pragma once
#include <array>
#include <csetjmp>
#include <memory>
#include <string>
#include <vector>

#include "chip/tm4c123.h"
#include "peripherals/adc_model.h"
#include "peripherals/core_model.h"
#include "peripherals/eeprom_model.h"
#include "peripherals/gpio_model.h"
#include "peripherals/ssi_model.h"
#include "peripherals/sysctl_model.h"
#include "peripherals/timer_model.h"
#include "peripherals/uart_model.h"
#include "board/world.h"

using Vector = void (*)(void);

// Hears what the processor does, for statistics; takes no part in it.
class BoardObserver {
public:
    virtual ~BoardObserver() = default;
    // The firmware's phase mark (chip/hw.h).
    virtual void phase_marked(HwPhase phase) { (void)phase; }
    // The core falls asleep (the host's sleep, the ARM image's WFE and WFI),
    // deep asleep (the same with SLEEPDEEP set), or wakes.
    virtual void power_mode(PowerMode mode) { (void)mode; }
    // A busy-wait delay begins or ends (it may never end: hibernation).
    virtual void delay_began() {}
    virtual void delay_ended() {}
    // The isolated converter's data ready line as the firmware reads it,
    // and a byte to the converter other than the no-operation that clocks
    // out a result.
    virtual void converter_ready_read(bool high) { (void)high; }
    virtual void converter_written() {}
    // The boot ends, with `delay` more of busy-waiting (the ARM image's delay
    // loop) and `card_init` of the boot's time spent initialising the card
    // (the ARM image, which marks no phases).
    virtual void boot_ended(SimTime delay, SimTime card_init) { (void)delay, (void)card_init; }
};

class Board {
public:
    explicit Board(World &w);
    ~Board();
    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;

    // True when a model is mapped at the address.
    bool claims(uint32_t addr) const { return decode(addr) != nullptr; }
    // True when the peripheral at a claimed address has its clock enabled
    // (an access to it with the clock off faults on the chip; the simulator
    // reports it, drops a write and reads 0).
    bool clocked(uint32_t addr) const { return decode(addr)->clocked(); }
    // Register accesses, here so that the firmware's every access is one call.
    uint32_t read(uint32_t addr) {
        const Region *r = decode(addr);
        if (!r) {
            unmodelled("read", addr, nullptr);
            return 0;
        }
        if (!r->clocked()) {
            unclocked("read", addr, r);
            return 0;
        }
        const uint32_t value = r->model->read(addr - r->base);
        if (r->model->take_unmodelled()) unmodelled("read", addr, r);
        if (r->watched) watched_read(addr, value);
        return value;
    }
    void write(uint32_t addr, uint32_t value) {
        const Region *r = decode(addr);
        if (!r) {
            writes_++;
            unmodelled("write", addr, nullptr);
            return;
        }
        if (!r->clocked()) {
            unclocked("write", addr, r);
            return;
        }
        if (r->line_writes) writes_++;
        poll_wrote_ = true;
        r->model->write(addr - r->base, value);
        if (r->model->take_unmodelled()) unmodelled("write", addr, r);
        if (addr == SSI3_BASE + SSI_O_DR && (value & 0xFF) != 0xFF)
            for (BoardObserver *o : observers_) o->converter_written();
    }
    void idle();
    // The host build's sleep (WFE): time passes as in idle, with the core asleep.
    void sleep();
    void delay(uint32_t count);
    // The core falls asleep or wakes up (the host's sleep, the ARM image's
    // WFE and WFI); asleep, deep asleep when the system control register's
    // SLEEPDEEP is set: the system control model then runs the peripherals'
    // clocks as that mode's gating registers say, on that mode's clock.
    void set_asleep(bool asleep);
    bool asleep() const { return asleep_; }
    // The NVIC's pending states of the interrupts the NVIC does not take
    // whose lines are raised; true when one became pending anew while the
    // core sends itself an event on that (SEVONPEND): a WFE wake-up.
    bool latch_pending();
    // This boot's exception entries (interrupts taken) and wake-up events (an
    // interrupt the NVIC does not take become pending), of them those in deep
    // sleep, by vector number.
    const std::array<uint64_t, NUM_VECTORS> &interrupts_taken() const { return taken_; }
    const std::array<uint64_t, NUM_VECTORS> &wake_events() const { return woken_; }
    const std::array<uint64_t, NUM_VECTORS> &deep_wake_events() const { return deep_woken_; }
    bool irq_disable();
    // The firmware's phase mark (chip/hw.h); returns the phase it replaces.
    HwPhase set_phase(HwPhase phase);
    // The boot ends (the observers' cue; see BoardObserver::boot_ended).
    void end_boot(SimTime delay = 0, SimTime card_init = 0);
    // Adds an observer for this boot (a device group does so when attached).
    void observe(BoardObserver *o) { observers_.push_back(o); }
    // A stop signal came while the firmware spins in its own code: the
    // current board's firmware is left through its stop point (if set).
    static void leave_spinning_firmware() {
        Board *b = current;
        if (!b || !b->stop_jump) return;
        b->world.request_stop(Stop::Quit);
        longjmp(*b->stop_jump, 1);
    }
    // A stop signal came: leave the firmware through the stop point (if set).
    void stop_for_signal() {
        world.request_stop(Stop::Quit);
        check_stop();
    }
    void irq_enable() {
        primask_ = false;
        writes_++;
    }

    // The exception number of an interrupt that is pending and enabled
    // (SysTick first, then the sources in a fixed order), or 0. Taking it
    // clears what the core clears on entry (a pending SysTick).
    uint32_t pending_interrupt() const;
    void interrupt_taken(uint32_t vector);
    // The peripherals' clocks or the system clock may have changed (a clock
    // gating register, the clock configuration, the processor's mode): each
    // model whose clock changed is told.
    void clocks_changed();

    // The firmware's vector table; interrupts are delivered through it.
    void set_vectors(const Vector *table) { vectors_ = table; }
    // Where to leave the firmware when the processor stops (hibernation,
    // power loss, end of the session). Unset in unit tests.
    jmp_buf *stop_jump = nullptr;

    GpioModel &gpio(char port);
    UartModel &uart(int n) { return *uarts_[n]; }
    SsiModel &ssi(int n) { return *ssis_[n]; }

    World &world;

private:
    std::vector<int> owners_;  // declared before the models: they take ids from it

public:
    SysCtlModel sysctl;
    CoreModel core;
    EepromModel eeprom;
    AdcModel adc;
    TimerModel timer0;

    static Board *current;

private:
    // A model's place in the address map. Writes to a synchronous serial
    // port change no interrupt line (no interrupt of one is wired), so they
    // do not count as changes for interrupt delivery.
    struct Region {
        uint32_t base, size;
        Peripheral *model;
        std::string name;
        bool line_writes = true;
        bool watched = false;  // holds a register that watched_read looks at
        // The run-mode clock gating register and bit that enable its clock
        // (none for the always-clocked system control and core pages).
        const uint32_t *gate = nullptr;
        uint32_t gate_bit = 0;
        const char *gate_name = nullptr;
        bool clocked() const { return !gate || (*gate & gate_bit); }
    };
    const Region *decode(uint32_t addr) const {
        if (addr - kPeripherals < 0x100000u) return pages_[(addr - kPeripherals) >> 12];
        if ((addr & ~0xFFFu) == 0xE000E000u) return core_region_;
        return nullptr;
    }
    // Reports an access no model handles: none claims the address, or its
    // model does not implement the offset.
    void unmodelled(const char *kind, uint32_t addr, const Region *region);
    // Where an idle or a sleep of the firmware lets time go.
    SimTime wait_target(bool sleeping) const;
    SimTime deep_sleep_target() const;
    void unclocked(const char *kind, uint32_t addr, const Region *region);
    void advance(SimTime target) {
        if (world.realtime) world.advance_to(target);
        else world.sched.run_until(target);
        check_stop();
        deliver_interrupts();
        check_stop();
        poll_read_rtc_ = poll_read_fine_clock_ = poll_wrote_ = false;
    }
    // Reads the board looks at: of a register that counts time by itself,
    // between events (the RTC count, which changes once a second, or a finer
    // one), and of the isolated converter's data ready line.
    void watched_read(uint32_t addr, uint32_t value);
    void deliver_interrupts() {
        if (primask_ || in_handler_ || !vectors_ || (quiet_at_ == changes() && !core.systick_pending())) return;
        deliver_pending();
    }
    void deliver_pending();
    void check_stop() {
        if (world.stop != Stop::None && stop_jump) longjmp(*stop_jump, 1);
    }
    // A new scheduler owner id for one of this boot's models.
    int own(Scheduler &s);

    HwPhase phase_ = HW_PHASE_BOOT;
    bool asleep_ = false;
    std::array<uint64_t, NUM_VECTORS> taken_{}, woken_{}, deep_woken_{};
    // The gating words the models were last told of (GPIO, UART, SSI, ADC,
    // timer classes), and the system clock's changes then.
    uint32_t gates_[32] = {};
    uint32_t clock_changes_ = 0;
    std::vector<BoardObserver *> observers_;

    const Vector *vectors_ = nullptr;
    bool primask_ = false;
    bool in_handler_ = false;
    std::array<std::unique_ptr<GpioModel>, 14> gpios_;
    std::array<std::unique_ptr<UartModel>, 8> uarts_;
    std::array<std::unique_ptr<SsiModel>, 4> ssis_;
    std::vector<std::pair<uint32_t, Peripheral *>> irq_sources_;
    std::vector<std::pair<uint32_t, Peripheral *>> enabled_sources_;  // as of enabled_at_
    uint32_t enabled_at_ = UINT32_MAX;
    // Interrupt lines change only when an event runs or the firmware writes
    // (a register, or the interrupt mask); reads never raise one. So when the
    // last look found no source's line raised and neither has happened since
    // (quiet events aside), only the system tick can be pending.
    uint64_t writes_ = 0;
    uint64_t quiet_at_ = UINT64_MAX;
    // What the firmware did since simulated time last moved: read the RTC
    // count, read a finer clock (the RTC's subseconds, the system tick's
    // count), wrote a register.
    bool poll_read_rtc_ = false, poll_read_fine_clock_ = false, poll_wrote_ = false;
    uint64_t changes() const { return world.sched.events_run() - world.sched.quiet_events_run() + writes_; }
    std::vector<Region> map_;  // filled once, when the board is made
    // The region of each 4 KiB page of the peripheral space 0x40000000 to
    // 0x400FFFFF (null for none); the core's page is apart.
    static constexpr uint32_t kPeripherals = 0x40000000u;
    std::array<const Region *, 256> pages_;
    const Region *core_region_ = nullptr;
};
