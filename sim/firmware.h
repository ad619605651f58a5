// The firmware as a loadable module: loading it gives fresh statics, exactly
// as a processor reset does on the chip; unloading discards them.
#pragma once
#include <string>

#include "board.h"

class Firmware {
public:
    explicit Firmware(std::string path) : source_(std::move(path)) {}
    ~Firmware();
    // The first load takes a private copy of the module, so that a rebuild
    // while the simulator runs does not change the firmware under it.
    bool load(std::string *error);
    void unload();
    int (*entry)(void) = nullptr;
    const Vector *vectors = nullptr;
    void *symbol(const char *name) const;

private:
    std::string source_, path_, dir_;
    void *handle_ = nullptr;
};
