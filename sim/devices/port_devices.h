// Instrument ports that can be put on a pseudo-terminal (--port), and the
// device groups for them and for the power switch statistics.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "board/device_group.h"
#include "runtime/scheduler.h"

class World;

// An instrument port: its UART and the two supply switches (its own and the
// one it shares) that must both be on for the instrument to hear and speak.
struct InstrumentPort {
    const char *name;  // ctd, optode, aux1, aux2
    int uart;
    char own_port;
    int own_pin;
    char shared_port;
    int shared_pin;
};
extern const InstrumentPort kInstrumentPorts[4];
// Index into kInstrumentPorts, or -1.
int instrument_port_find(const std::string &name);

class PtyPort;

// The instrument ports put on pseudo-terminals by --port.
class EnergyDevices;

class PortDevices : public DeviceGroup {
public:
    explicit PortDevices(World &w);
    ~PortDevices() override;
    const char *usage() const override;
    bool option(int argc, char **argv, int *i, std::string *error) override;
    bool setup(const SimOptions &opt, bool realtime, std::string *error) override;
    void attach(Board &b) override;
    void detach() override;

private:
    struct Request {
        int port;
        std::string link;
    };
    World &world_;
    std::vector<Request> requests_;  // from the command line, taken by the next setup
    std::vector<std::unique_ptr<PtyPort>> ports_;
};

// The board's power switches as the outside world sees them: how often the
// pump and each supply was switched on and for how many seconds in all
// (--stats), and a scenario line that checks a pin's level:
//   expect-pin PD3 high|low
class SwitchDevices : public DeviceGroup {
public:
    SwitchDevices(World &w, EnergyDevices &energy) : world_(w), energy_(energy) {}
    void add_verbs(World &w, std::vector<ScenarioVerb> &verbs) override;
    bool setup(const SimOptions &opt, bool realtime, std::string *error) override;
    void attach(Board &b) override;
    void detach() override;
    void stats(std::ostream &out) const override;

private:
    static constexpr int kCount = 12;
    void set(int i, bool level);

    World &world_;
    EnergyDevices &energy_;
    Board *board_ = nullptr;
    uint64_t ons_[kCount] = {};
    SimTime on_ns_[kCount] = {};
    SimTime since_[kCount] = {};
    bool on_[kCount] = {};
};
