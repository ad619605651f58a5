#include "program/boot_loop.h"

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <string>

#include "program/arm_boot.h"
#include "board/board.h"
#include "cpu/arm_cpu.h"
#include "program/firmware.h"
#include "runtime/rtc_calendar.h"
#include "runtime/signals.h"
#include "program/sim_setup.h"
#include "board/world.h"

void run_boot(World &world, Firmware &fw) {
    Board board(world);
    Board::current = &board;
    board.set_vectors(fw.vectors);
    jmp_buf stop_jump;
    board.stop_jump = &stop_jump;
    if (setjmp(stop_jump) == 0) {
        fw.entry();
        std::fprintf(stderr, "corvanel-sim: firmware returned from main\n");
        world.exit_status = 1;
        world.stop = Stop::Quit;
    }
    board.end_boot();
    sim_in_simulator = 0;  // a stop may have left by longjmp from inside the simulator
    Board::current = nullptr;
}

namespace {

void power_up(World &world) {
    world.stats.power_ups++;
    world.stats.last_wake = 0;
    world.log("power-up");
}

// Readies the firmware from reset and runs one boot; false when it cannot be loaded.
bool boot(World &world, Firmware &fw, const ElfImage *image, ArmCpu *core) {
    if (image) {
        const SimTime start = world.sched.now();
        world.stop = Stop::None;
        run_arm_boot(world, *core, *image);
        world.stats.awake_ns += world.sched.now() - start;
        return true;
    }
    std::string err;
    if (!fw.load(&err)) {
        std::fprintf(stderr, "corvanel-sim: cannot load firmware: %s\n", err.c_str());
        world.exit_status = 2;
        return false;
    }
    const SimTime start = world.sched.now();
    world.stop = Stop::None;
    run_boot(world, fw);
    world.stats.awake_ns += world.sched.now() - start;
    return true;
}

// Only the battery-backed domain runs until a wake source fires, the power
// is cycled or the session ends.
void hibernate(World &world, const bool &woken) {
    if (world.hib.wake_enabled(0x8)) world.log("hibernate until %s (or a keystroke)", rtc_format(world.hib.match()).c_str());
    else world.log("hibernate until a keystroke");
    world.stop = Stop::None;
    world.hib.set_hibernating(true);
    const SimTime start = world.sched.now();
    while (!woken && world.stop == Stop::None) {
        if (sim_stop_signal) {
            world.request_stop(Stop::Quit);
            break;
        }
        if (!world.realtime && world.sched.empty()) {
            std::fprintf(stderr, "corvanel-sim: hibernating with no wake-up ahead; stopping\n");
            world.exit_status = 1;
            world.request_stop(Stop::Quit);
            break;
        }
        world.advance_to(world.sched.next_time());
    }
    world.hib.set_hibernating(false);
    world.stats.hibernating_ns += world.sched.now() - start;
}

}  // namespace

void run_boot_loop(World &world, Firmware &fw, const ElfImage *image, const SimOptions &opt) {
    bool woken = false, running = false;
    world.hib.on_wake = [&](uint32_t cause) {
        woken = true;
        world.stats.last_wake = cause;
        if (cause == 0x01) world.stats.wakes_rtc++;
        else world.stats.wakes_pin++;
        world.log("wake by %s", cause == 0x01 ? "RTC match" : "wake pin");
    };
    // The request takes effect a little later, as the module powers down.
    world.hib.on_hibernate = [&] {
        if (running) world.sched.after(100 * kUs, [&] { world.request_stop(Stop::Hibernate); });
    };
    power_up(world);
    std::unique_ptr<ArmCpu> core;
    if (image) core = std::make_unique<ArmCpu>(*image, opt.skip_idle);
    double last_save = 0;
    for (;;) {
        running = true;
        const bool booted = boot(world, fw, image, core.get());
        running = false;
        if (!booted) break;
        // Replacing a file costs the file system about a millisecond, many
        // times a boot's own cost in a scenario: after a boot the board is
        // saved at most once a second of wall time, and always at exit.
        if (wall_seconds() - last_save >= 1.0) {
            sim_save_board(world, opt);
            last_save = wall_seconds();
        }
        if (world.stop == Stop::Quit) break;
        if (world.stop == Stop::Hibernate) {
            woken = false;
            hibernate(world, woken);
            if (world.stop == Stop::Quit) break;
        }
        if (world.stop == Stop::PowerCycle) power_up(world);
    }
    world.hib.on_wake = nullptr;
    world.hib.on_hibernate = nullptr;
}
