// The firmware as a loadable module. Every boot starts it from a processor
// reset: all its statics hold their initial values, exactly as on the chip.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "board/board.h"

class Firmware {
public:
    explicit Firmware(std::string path) : source_(std::move(path)) {}
    ~Firmware();
    Firmware(const Firmware &) = delete;
    Firmware &operator=(const Firmware &) = delete;
    // Readies the firmware for a boot from reset. The first call loads a
    // private copy of the module (so that a rebuild while the simulator runs
    // does not change the firmware under it) and keeps an image of its
    // writable memory; later calls put that image back, which gives every
    // static its initial value again without the cost of reloading. (Under
    // AddressSanitizer, whose guard zones lie in that memory, the module is
    // reloaded instead.)
    bool load(std::string *error);
    void unload();
    int (*entry)(void) = nullptr;
    const Vector *vectors = nullptr;
    void *symbol(const char *name) const;

private:
    bool open_module(std::string *error);
    void take_image();

    std::string source_, path_, dir_;
    void *handle_ = nullptr;
    // The module's writable memory (.data, .bss and what the loader left
    // writable) as it was right after loading.
    struct Region {
        char *addr;
        std::vector<char> initial;
    };
    std::vector<Region> image_;
};
