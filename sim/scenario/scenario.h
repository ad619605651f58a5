// Console scenarios: a small line language run against the simulated board
// in simulated time. Its verbs are one table (ScenarioVerbs: the runner's
// own and the device groups'), which reads the lines, runs them and gives
// the usage text (--script-help) and README's table of verbs.
#pragma once
#include <string>
#include <vector>

#include "board/device_group.h"
#include "board/scenario_line.h"
#include "runtime/scheduler.h"

class World;

class ScenarioVerbs {
public:
    // The console's verbs, then each group's in wiring order.
    ScenarioVerbs(World &w, const std::vector<DeviceGroup *> &groups);
    ScenarioVerbs(const ScenarioVerbs &) = delete;
    ScenarioVerbs &operator=(const ScenarioVerbs &) = delete;

    const ScenarioVerb *find(const std::string &name) const;
    const std::vector<ScenarioVerb> &all() const { return verbs_; }
    // Every verb with its arguments and what it does, as text or as a
    // Markdown table.
    std::string usage() const;
    std::string markdown() const;

private:
    std::vector<ScenarioVerb> verbs_;
};

// Parses a scenario, checking every line without running it; on error
// returns false with "line N: message" in error.
bool scenario_parse(const ScenarioVerbs &verbs, const std::string &source, std::vector<ScenarioLine> *out,
                    std::string *error);

class ScenarioRunner {
public:
    ScenarioRunner(World &w, const ScenarioVerbs &verbs, std::vector<ScenarioLine> lines)
        : world_(w), verbs_(verbs), lines_(std::move(lines)) {}
    void start();

private:
    void step();
    void next_line(SimTime after = 0);
    void check_expect();
    void fail(const ScenarioLine &line, const std::string &what);

    World &world_;
    const ScenarioVerbs &verbs_;
    std::vector<ScenarioLine> lines_;
    size_t next_ = 0;
    size_t match_from_ = 0;
    bool waiting_expect_ = false;
    Scheduler::Handle timeout_ = 0;
};
