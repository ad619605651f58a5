// A 32-bit little-endian ARM executable as the chip's flash would hold it:
// the loadable segments placed at their load addresses, with the symbol
// table for naming addresses and the sections for finding regions.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ElfImage {
public:
    struct Segment {
        uint32_t load_addr;  // where the bytes live in flash (physical address)
        std::vector<uint8_t> bytes;
    };
    struct Section {
        uint32_t addr, size;
    };

    // Reads the file; false with a reason when it is not a 32-bit ARM executable.
    bool load(const std::string &path, std::string *error);

    const std::vector<Segment> &segments() const { return segments_; }
    // A symbol's address (Thumb bit cleared for functions); false if absent.
    bool symbol(const std::string &name, uint32_t *addr) const;
    // A function's or object's size (0 for a bare label or an unknown name).
    uint32_t symbol_size(const std::string &name) const;
    // "name+0xOFF" for the function or object containing addr, or "?" when none does.
    std::string describe(uint32_t addr) const;
    bool section(const std::string &name, Section *out) const;
    // The word at a load address, from the segments (0 outside them).
    uint32_t word(uint32_t addr) const;
    const std::string &path() const { return path_; }

    // For tests: an image made of code bytes at a load address, and names.
    void add_segment(uint32_t load_addr, std::vector<uint8_t> bytes) { segments_.push_back({load_addr, std::move(bytes)}); }
    void add_symbol(const std::string &name, uint32_t addr, uint32_t size) {
        by_name_[name] = addr;
        by_addr_[addr] = {name, size};
    }
    void add_section(const std::string &name, uint32_t addr, uint32_t size) { sections_[name] = {addr, size}; }

private:
    struct Symbol {
        std::string name;
        uint32_t size;
    };
    std::string path_;
    std::vector<Segment> segments_;
    std::map<uint32_t, Symbol> by_addr_;
    std::map<std::string, uint32_t> by_name_;
    std::map<std::string, Section> sections_;
};
