// The charge accounting (sim/devices/energy.*) on a timeline played by hand:
// each consumer's charge lands in its phase, the hibernation before a boot
// counts with that boot, and only the boots an RTC match woke are scheduled
// samples (not a power-up, not a keystroke's wake pin).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "board/board.h"
#include "board/world.h"
#include "devices/energy.h"

namespace {

// The number after "KEY": in TEXT (the first one), in the stats' JSON.
double number_after(const std::string &text, const std::string &key) {
    const size_t at = text.find("\"" + key + "\": ");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no " << key << " in " << text;
        return -1;
    }
    return std::strtod(text.c_str() + at + key.size() + 4, nullptr);
}

// Equal to the nine digits the stats print.
bool printed_equal(double got, double want) {
    const bool ok = std::fabs(got - want) <= 1e-8 * std::fabs(want) + 1e-15;
    if (!ok) ADD_FAILURE() << got << " against " << want;
    return ok;
}

TEST(Energy, ChargesByConsumerAndPhaseAndOnlyRtcWakesAreSamples) {
    World world;
    EnergyDevices energy(world);
    world.set_devices({&energy});
    std::string error;
    ASSERT_TRUE(energy.setup(SimOptions(), false, &error)) << error;
    auto pass = [&](double seconds) { world.advance_to(world.sched.now() + SimTime(seconds * kSec)); };
    // A boot woken by CAUSE (0: power-up, 0x01: RTC match, 0x08: wake pin):
    // RUN s running in the boot phase, then the readings phase with 1 s
    // running and ASLEEP s asleep; then hibernation for HIBERNATE s.
    auto boot = [&](uint32_t cause, double run, double asleep, double hibernate) {
        world.stats.last_wake = cause;
        {
            Board board(world);
            pass(run);
            energy.phase_marked(HW_PHASE_READINGS);
            pass(1);
            energy.power_mode(PowerMode::Sleep);
            pass(asleep);
            energy.power_mode(PowerMode::Run);
            board.end_boot();
        }
        pass(hibernate);
    };
    boot(0x00, 2, 4, 100);  // power-up
    boot(0x01, 3, 0, 50);   // the scheduled sample
    boot(0x08, 5, 2, 10);   // a keystroke
    world.set_devices({});

    std::ostringstream out;
    energy.stats(out);
    const std::string text = out.str();
    const size_t from = text.find("\"all\""), split = text.find("\"per_sample\"");
    ASSERT_TRUE(from != std::string::npos && split != std::string::npos) << text;
    const std::string all = text.substr(from, split - from), sample = text.substr(split);
    const double run = 35.0 / 3600, sleep = 14.0 / 3600, hib = 0.012 / 3600;  // mAh per second
    EXPECT_EQ(number_after(all, "boots"), 3);
    EXPECT_TRUE(printed_equal(number_after(all, "processor_run"), (2 + 1 + 3 + 1 + 5 + 1) * run));
    EXPECT_TRUE(printed_equal(number_after(all, "processor_sleep"), (4 + 0 + 2) * sleep));
    EXPECT_TRUE(printed_equal(number_after(all, "hibernation"), (100 + 50 + 10) * hib)) << "the last hibernation too";
    EXPECT_TRUE(printed_equal(number_after(all, "boot"), (2 + 3 + 5) * run));
    EXPECT_TRUE(printed_equal(number_after(all, "readings"), 3 * run + 6 * sleep));
    EXPECT_TRUE(printed_equal(number_after(all, "hibernating"), 160 * hib));
    // The RTC's boot alone, with the 100 s of hibernation before it.
    EXPECT_EQ(number_after(sample, "boots"), 1) << "a power-up or a keystroke is no scheduled sample";
    EXPECT_TRUE(printed_equal(number_after(sample, "mAh"), 4 * run + 100 * hib));
    EXPECT_TRUE(printed_equal(number_after(sample, "processor_run"), 4 * run));
    EXPECT_TRUE(printed_equal(number_after(sample, "processor_sleep"), 0));
    EXPECT_TRUE(printed_equal(number_after(sample, "hibernating"), 100 * hib));
    EXPECT_TRUE(printed_equal(number_after(sample, "boot"), 3 * run));
}

}  // namespace
