// The processor side of the simulated board for one boot: every volatile
// peripheral model, the address map, interrupt delivery and the idle/delay
// primitives. A new Board is made at every power-up and wake-up (a true
// reset); the World carries what survives. The world's outside devices are
// wired to the board while it exists.
#pragma once
#include <array>
#include <csetjmp>
#include <memory>
#include <string>
#include <vector>

#include "models/adc_model.h"
#include "models/core_model.h"
#include "models/eeprom_model.h"
#include "models/gpio_model.h"
#include "models/ssi_model.h"
#include "models/sysctl_model.h"
#include "models/uart_model.h"
#include "world.h"

using Vector = void (*)(void);

class Board {
public:
    explicit Board(World &w);
    ~Board();
    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;

    // True when a model is mapped at the address.
    bool claims(uint32_t addr) const { return decode(addr) != nullptr; }
    uint32_t read(uint32_t addr);
    void write(uint32_t addr, uint32_t value);
    void idle();
    void delay(uint32_t count);
    bool irq_disable();
    // The firmware's phase mark (chip/hw.h); returns the phase it replaces.
    HwPhase set_phase(HwPhase phase);
    // At the end of a boot: its awake time by phase into the statistics,
    // with `delay` more of busy-waiting (the ARM image's delay loop) and
    // `card_init` of the boot's time moved to the card's initialisation
    // (the ARM image, which marks no phases).
    void account_phases(SimTime delay = 0, SimTime card_init = 0);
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

    static Board *current;

private:
    // A model's place in the address map.
    struct Region {
        uint32_t base, size;
        Peripheral *model;
        std::string name;
    };
    const Region *decode(uint32_t addr) const;
    // Reports an access no model handles: none claims the address, or its
    // model does not implement the offset.
    void unmodelled(const char *kind, uint32_t addr, const Region *region);
    void advance(SimTime target);
    void deliver_interrupts();
    void check_stop();
    // A new scheduler owner id for one of this boot's models.
    int own(Scheduler &s);

    // Awake time by phase since the boot began.
    void close_phase();
    void data_ready_read(bool high);
    HwPhase phase_ = HW_PHASE_BOOT;
    SimTime phase_since_ = 0, converting_since_ = 0, delay_since_ = 0, result_at_ = 0;
    bool converting_ = false, delaying_ = false, result_stream_ = false;
    uint64_t marks_ = 0;
    SimTime phase_total_[HW_PHASE_COUNT] = {}, phase_waits_[HW_PHASE_COUNT] = {};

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
    // last look found nothing pending and neither has happened since, there
    // is nothing to deliver.
    uint64_t writes_ = 0;
    uint64_t quiet_at_ = UINT64_MAX;
    uint64_t changes() const { return world.sched.events_run() + writes_; }
    std::vector<Region> map_;
    // The region of each 4 KiB page of the peripheral space 0x40000000 to
    // 0x400FFFFF (indexes into map_, -1 for none); the core's page is apart.
    std::array<int16_t, 256> pages_;
    int16_t core_region_ = -1;
};
