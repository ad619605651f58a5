#include "firmware.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

bool Firmware::load(std::string *error) {
    unload();
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        *error = dlerror();
        return false;
    }
    entry = reinterpret_cast<int (*)(void)>(dlsym(handle_, "corvanel_main"));
    vectors = reinterpret_cast<const Vector *>(dlsym(handle_, "g_pfnVectors"));
    if (!entry || !vectors) {
        *error = "firmware module lacks corvanel_main or g_pfnVectors";
        unload();
        return false;
    }
    return true;
}

void Firmware::unload() {
    if (!handle_) return;
    dlclose(handle_);
    handle_ = nullptr;
    // A module that stays mapped would carry its statics into the next boot.
    if (void *still = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        std::fprintf(stderr, "corvanel-sim: the firmware module did not unload; a reset would keep its statics\n");
        std::abort();
    }
    entry = nullptr;
    vectors = nullptr;
}

void *Firmware::symbol(const char *name) const { return handle_ ? dlsym(handle_, name) : nullptr; }
