/*
 * Gives each boot its own load of the firmware module from a temporary copy, made once and reused
 * until the destructor deletes it. load drops the previous module first, then looks up the entry
 * point and vector table; unload insists that the module has really left memory.
 */
#include "firmware.h"

#include <dlfcn.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

Firmware::~Firmware() {
    // Unloading comes first because its check opens the module by path_, which must still exist.
    unload();
    if (!path_.empty()) std::remove(path_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
}

bool Firmware::load(std::string *error) {
    unload();
    if (path_.empty()) {
        char tmpl[] = "/tmp/corvanel-sim-XXXXXX";
        if (!mkdtemp(tmpl)) {
            *error = "cannot make a directory for the firmware module";
            return false;
        }
        dir_ = tmpl;
        path_ = dir_ + "/libcorvanel-firmware.so";
        std::ifstream in(source_, std::ios::binary);
        std::ofstream out(path_, std::ios::binary);
        out << in.rdbuf();
        if (!in || !out) {
            *error = "cannot copy " + source_;
            return false;
        }
    }
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        *error = dlerror();
        return false;
    }
    entry = reinterpret_cast<int (*)(void)>(dlsym(handle_, "corvanel_main"));
    vectors = reinterpret_cast<const Vector *>(dlsym(handle_, "g_pfnVectors"));
    // Both symbols are required; unload clears whichever was found.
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
