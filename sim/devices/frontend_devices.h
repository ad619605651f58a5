// The sensor front ends, the sensor world and the instruments of the
// simulated board: the isolated ADS1248 with the ADG1609 on SSI3, the
// non-isolated ADS1248 on SSI1, the on-chip ADC's inputs, the CTD on UART4,
// and the power switches that feed them. The optode (UART3) and the AUX
// ports (UART2, UART5) stay silent.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "board/device_group.h"
#include "devices/ads1248_model.h"
#include "devices/ctd_model.h"
#include "devices/sensor_world.h"

class World;

struct FrontendFaults {
    bool iso_no_drdy = false;      // fault adc-iso no-drdy
    bool noniso_no_drdy = false;   // fault adc-noniso no-drdy
    bool onchip_no_complete = false;  // fault adc-onchip no-complete
    bool ctd_silent = false;       // fault ctd silent
    bool ctd_no_eol = false;       // fault ctd no-eol
};

class FrontendDevices : public DeviceGroup {
public:
    explicit FrontendDevices(World &w) : world_(w) {}
    const char *usage() const override;
    bool option(int argc, char **argv, int *i, std::string *error) override;
    void add_verbs(World &w, std::vector<ScenarioVerb> &verbs) override;
    bool setup(const SimOptions &opt, bool realtime, std::string *error) override;
    void attach(Board &b) override;
    void detach() override;
    void stats(std::ostream &out) const override;

    // Runs one scenario line of the sensor world ("set ...", "fault ...") now; false with a message.
    bool command(const std::string &line, std::string *error);

    SensorWorld sensors;
    FrontendFaults faults;
    // Devices wired to the current boot's board (none between boots).
    std::unique_ptr<Ads1248Model> iso, noniso;
    std::unique_ptr<CtdModel> ctd;

private:
    bool run_words(const std::string &verb, const std::vector<std::string> &args, bool run, std::string *error);
    // Applies a fault change to the running board (the on-chip ADC keeps its own flag).
    void apply_faults();
    double iso_input(int ain) const;
    double noniso_input(int ain) const;
    double onchip_input(int ain) const;
    std::string ctd_sample() const;

    World &world_;
    std::string world_file_;  // --world FILE
    Board *board_ = nullptr;
    int owners_[3] = {0, 0, 0};
    uint64_t iso_conversions_ = 0, noniso_conversions_ = 0, ctd_samples_ = 0;  // of earlier boots
};
