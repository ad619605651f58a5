/*
 * Copies the firmware module into a temporary directory, loads the copy with dlopen and looks up
 * its entry point and vector table. The first load also saves the module's writable bytes, and
 * later loads copy them back over the same addresses, so the mapping and pointers into it stay
 * valid. With CORVANEL_RELOAD_MODULE set nothing is saved, and each load closes the module and
 * opens the same copy again.
 */
#include "program/firmware.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#if defined(__SANITIZE_ADDRESS__)
#define CORVANEL_RELOAD_MODULE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANEL_RELOAD_MODULE 1
#endif
#endif
#ifndef CORVANEL_RELOAD_MODULE
#define CORVANEL_RELOAD_MODULE 0
#endif

// The module is unloaded first because unload() looks it up by path_; rmdir needs the directory
// empty, so the file goes before it.
Firmware::~Firmware() {
    unload();
    if (!path_.empty()) std::remove(path_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
}

bool Firmware::load(std::string *error) {
    if (handle_ && !image_.empty()) {
        for (Region &r : image_) std::memcpy(r.addr, r.initial.data(), r.initial.size());
        return true;
    }
    unload();
    if (!open_module(error)) return false;
    if (!CORVANEL_RELOAD_MODULE) take_image();
    return true;
}

bool Firmware::open_module(std::string *error) {
    // The path is kept after the first copy, so a reload opens the same file.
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
        // A source that did not open fails here, and so does an empty one: inserting no characters
        // sets failbit on out.
        if (!in || !out) {
            *error = "cannot copy " + source_;
            return false;
        }
    }
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a boot.
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        *error = dlerror();
        return false;
    }
    entry = reinterpret_cast<int (*)(void)>(dlsym(handle_, "corvanel_main"));
    vectors = reinterpret_cast<const Vector *>(dlsym(handle_, "vector_table"));
    if (!entry || !vectors) {
        *error = "firmware module lacks corvanel_main or vector_table";
        unload();
        return false;
    }
    return true;
}

// The writable load segments of the module, less the part the loader made
// read-only after relocation.
void Firmware::take_image() {
    struct Search {
        const std::string *path;
        std::vector<Region> *image;
    } search{&path_, &image_};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *s = static_cast<Search *>(data);
            if (!info->dlpi_name || *s->path != info->dlpi_name) return 0;
            const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
            uintptr_t relro_end = 0;
            for (int i = 0; i < info->dlpi_phnum; i++) {
                const ElfW(Phdr) &p = info->dlpi_phdr[i];
                // Rounded down because only whole pages are protected: with 4 KiB pages, an end of
                // 0x4f80 gives 0x4000, and the bytes from there on are still writable. Copying
                // back below that address would fault.
                if (p.p_type == PT_GNU_RELRO) relro_end = (info->dlpi_addr + p.p_vaddr + p.p_memsz) & ~(page - 1);
            }
            for (int i = 0; i < info->dlpi_phnum; i++) {
                const ElfW(Phdr) &p = info->dlpi_phdr[i];
                if (p.p_type != PT_LOAD || !(p.p_flags & PF_W)) continue;
                uintptr_t start = info->dlpi_addr + p.p_vaddr;
                // The size in memory, not in the file, so that .bss is included.
                const uintptr_t end = start + p.p_memsz;
                if (start < relro_end) start = relro_end;
                if (start >= end) continue;
                char *addr = reinterpret_cast<char *>(start);
                s->image->push_back(Region{addr, std::vector<char>(addr, addr + (end - start))});
            }
            return 1;
        },
        &search);
}

void Firmware::unload() {
    image_.clear();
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
