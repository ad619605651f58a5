// The firmware as a loadable module: loading it gives fresh statics, exactly
// as a processor reset does on the chip; unloading discards them.
#pragma once
#include <string>

#include "board.h"

class Firmware {
public:
    explicit Firmware(std::string path) : path_(std::move(path)) {}
    ~Firmware() { unload(); }
    bool load(std::string *error);
    void unload();
    int (*entry)(void) = nullptr;
    const Vector *vectors = nullptr;
    void *symbol(const char *name) const;

private:
    std::string path_;
    void *handle_ = nullptr;
};
