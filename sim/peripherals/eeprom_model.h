// EEPROM controller over a 2 KiB store that outlives the boot (a plain file
// in the board directory). Word writes take a programming time.
//
// The store keeps its words in memory; save() replaces the file when a word
// has changed. The simulator saves after every boot, at exit, and while it
// waits on the wall clock.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "peripherals/peripheral.h"
#include "runtime/scheduler.h"

class EepromStore {
public:
    bool open(const std::string &path, bool create_blank, const std::vector<uint8_t> &factory);
    uint32_t word(uint32_t index) const;
    void program(uint32_t index, uint32_t value);
    // Bytes written from outside the chip (a programmer, a test), saved at
    // once; not counted as programs.
    void write_bytes(size_t address, const std::vector<uint8_t> &data);
    uint64_t programs() const { return programs_; }
    // Writes the file if a word changed since the last save (true if nothing to do).
    bool save(std::string *error);
    bool unsaved() const { return unsaved_; }
    std::vector<uint8_t> bytes;
    // Injected faults: the controller reports a retry error at initialisation;
    // programming is refused (no permission) and the word is left unchanged.
    bool fail_init = false;
    bool fail_program = false;
    // A power cut in the middle of a store, for tests: after this many more
    // programs every program is refused and leaves its word as it was (-1:
    // never).
    int64_t programs_until_cut = -1;

private:
    std::string path_;
    uint64_t programs_ = 0;
    bool unsaved_ = false;
};

class EepromModel : public Peripheral {
public:
    EepromModel(Scheduler &s, EepromStore &store) : sched_(s), store_(store) {}
    uint32_t read(uint32_t off) override;
    void write(uint32_t off, uint32_t v) override;
    void reset() override { block_ = offset_ = 0; }

private:
    void step();
    Scheduler &sched_;
    EepromStore &store_;
    uint32_t block_ = 0, offset_ = 0;
    SimTime busy_until_ = 0;
    uint32_t done_status_ = 0;
};
