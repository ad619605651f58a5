// The CTD instrument on a serial line (9600 baud, 8-N-1). While its supplies
// are on it sleeps until a line end arrives, then answers with the prompt
// "S>", echoes every byte, and on "tss" (take a sample) answers after the
// sample time with one line of five comma-separated fields: temperature,
// conductivity, salinity, date and time. It falls asleep again after two
// minutes without input; without power it hears and says nothing.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "runtime/scheduler.h"

class CtdModel {
public:
    struct Wiring {
        std::function<bool()> powered;            // both supply switches on
        std::function<void(uint8_t)> send;        // a byte that has arrived at the board's receive pin
        std::function<std::string()> sample;      // the five fields, comma-separated
        std::function<bool()> silent;             // injected fault: never answers
        std::function<bool()> no_line_end;        // injected fault: sample line without CR LF
    };
    static constexpr SimTime kSampleTime = 2500 * kMs;
    static constexpr SimTime kByteTime = 10 * kSec / 9600;
    static constexpr SimTime kSleepAfter = 120 * kSec;

    CtdModel(Scheduler &s, int owner, Wiring w) : sched_(s), owner_(owner), w_(std::move(w)) {}
    // A byte the board transmitted on the CTD's line.
    void received(uint8_t b);
    // Call when a supply switch changes.
    void power_changed();
    bool awake() const { return awake_; }
    uint64_t samples = 0;

private:
    void say(const std::string &text);
    void pump();
    void arm_sleep();

    Scheduler &sched_;
    int owner_;
    Wiring w_;
    bool powered_ = false, awake_ = false, last_cr_ = false, sending_ = false;
    std::string line_;
    std::deque<uint8_t> out_;
    Scheduler::Handle sleep_ = 0, sample_ = 0;
};
