// Each electrode signal's route and input pair (frontend/electrode_routes),
// and each plain input pair, against the board's wiring in the sensor world:
// with every input at a value of its own, each signal reads the one quantity
// it is named for.
#include <cmath>

#include "devices/board_electrics.h"
#include "frontend/ads1248_iso.h"
#include "frontend/electrode_routes.h"
#include "frontend_fixture.h"
#include "sampling/readings.h"

namespace {

class ElectrodeRoutes : public Frontend {
protected:
    void SetUp() override {
        Frontend::SetUp();
        openADS1248_iso();
        ADS1248_gpio_init();
        // Every input at a value no other has, and no sum or difference of two.
        for (const char *line : {"set thermistor 1.1", "set ain1_r0 -0.81", "set ain1_r1 -0.27", "set ain1_r2 0.031",
                                 "set ain1_r3 -0.93", "set ain1_open 0.4", "set ain5_r0 0.011", "set ain5_r1 -0.24",
                                 "set ain5_r2 0.152", "set ain5_r3 0.007", "set ain2 0.0021", "set ain3 0.0043",
                                 "set ain4 -0.52", "set ain7 0.0065", "set iso_battery 7.1"})
            world(std::string(line) + " noise 0");
    }
    void TearDown() override {
        closeADS1248_iso();
        Frontend::TearDown();
    }
    double read(ConverterInputs in) { return iso_reading(in, 1, 1, 20).value; }
};

TEST_F(ElectrodeRoutes, EachSignalReadsWhatItIsNamedFor) {
    struct Row {
        ElectrodeSignal signal;
        const char *name;
        double volts;
    };
    const Row rows[] = {
        {ELECTRODE_EXT_REF_OFFSET, "external reference less the offset node", -0.81 - 0.011},
        {ELECTRODE_INT_REF_OFFSET, "internal reference less the offset node", -0.93 - 0.007},
        {ELECTRODE_EXT_REF, "external reference", -0.81},
        {ELECTRODE_INT_REF, "internal reference", -0.93},
        {ELECTRODE_COUNTER_CURRENT, "counter electrode across its current sense", -0.27 + 0.24},
        {ELECTRODE_COUNTER_VOLTAGE, "counter electrode", -0.27},
        {ELECTRODE_SUBSTRATE_CURRENT, "substrate current sense", 0.031},
        {ELECTRODE_SUBSTRATE_VOLTAGE, "substrate voltage", 0.152},
        {ELECTRODE_THERMISTOR, "thermistor", 1.1},
    };
    static_assert(std::size(rows) == ELECTRODE_SIGNAL_COUNT, "a row for each signal");
    for (const Row &r : rows) {
        const ElectrodeRoute &route = kElectrodeRoutes[r.signal];
        iso_select_route(route.route);
        EXPECT_NEAR(read(route.in), r.volts, 1e-5) << r.name;
    }
}

TEST_F(ElectrodeRoutes, EachPlainPairReadsItsInputs) {
    ADS1248_gpio_init();  // no route: AIN5 carries the isolated battery's divider
    EXPECT_NEAR(read(ISO_THERMISTOR), 1.1, 1e-5);
    EXPECT_NEAR(read(ISO_ELECTRODE), 0.4, 1e-5) << "AIN1 with no route";
    EXPECT_NEAR(read(ISO_AUX_REF), -0.52, 1e-5);
    EXPECT_NEAR(read(ISO_BATTERY), elec::iso_battery_pin(7.1), 1e-5);
    EXPECT_NEAR(read(ISO_IK), 0.0043 - 0.0021, 1e-5);
    EXPECT_NEAR(read(ISO_IB), 0.0065, 1e-5);
}

}  // namespace
