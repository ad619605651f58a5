// Helpers for FAT tests: images made by mkfs.fat, checks by fsck.fat and
// reads by mtools (run as external programs), and whole-file access through
// our module.
#pragma once
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "storage/ff.h"
#include "tests/storage/file_disk.h"

namespace fat_tools {

// Runs a shell command; returns its output (stdout and stderr) and exit code.
inline std::string sh(const std::string &cmd, int *rc = nullptr) {
    std::string out;
    FILE *p = popen(("MTOOLS_SKIP_CHECK=1 " + cmd + " 2>&1").c_str(), "r");
    if (!p) {
        if (rc) *rc = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int st = pclose(p);
    if (rc) *rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

inline bool have_tools() {
    int rc;
    sh("command -v mkfs.fat && command -v fsck.fat && command -v mcopy && command -v mdir && "
       "command -v mtype && command -v mmd",
       &rc);
    return rc == 0;
}

#define SKIP_WITHOUT_FAT_TOOLS() \
    if (!fat_tools::have_tools()) GTEST_SKIP() << "dosfstools/mtools not installed"

inline std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void spit(const std::string &path, const std::string &data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

// A scratch path unique to this test and process.
inline std::string scratch(const std::string &tag) {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name() + "_" + tag;
    for (char &c : name)
        if (c == '/') c = '_';
    return ::testing::TempDir() + "corvanel_" + std::to_string(getpid()) + "_" + name;
}

enum class Kind { Fat12, Fat16, Fat32, Fat32Mbr };

inline const char *kind_name(Kind k) {
    switch (k) {
    case Kind::Fat12: return "Fat12";
    case Kind::Fat16: return "Fat16";
    case Kind::Fat32: return "Fat32";
    default: return "Fat32Mbr";
    }
}

inline void PrintTo(Kind k, std::ostream *os) { *os << kind_name(k); }

// An image file and how the peers address its volume.
struct Image {
    std::string path;
    uint64_t offset = 0;  // byte offset of the volume (partitioned images)
    std::string mt() const {  // mtools drive argument
        return "-i '" + path + (offset ? "@@" + std::to_string(offset) : std::string()) + "'";
    }
};

// Scratch images go away when the test program ends.
inline void forget_at_exit(const std::string &path) {
    static std::vector<std::string> paths;
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        atexit([] {
            for (const std::string &p : paths)
                for (const char *ext : {"", ".part", ".out", ".src", ".peer"}) unlink((p + ext).c_str());
        });
    }
    paths.push_back(path);
}

constexpr uint32_t kPartStart = 2048;  // first sector of the partition

// Makes an empty volume. FAT12: 1 MiB, 1 KiB clusters; FAT16: 16 MiB, 2 KiB
// clusters; FAT32: 40 MB, 512-byte clusters (so appends cross many cluster
// boundaries); FAT32 with MBR: the same inside partition 1 at sector 2048.
inline Image make_image(Kind kind, const std::string &tag = "img") {
    Image img;
    img.path = scratch(tag) + ".img";
    unlink(img.path.c_str());
    forget_at_exit(img.path);
    int rc = -1;
    std::string out;
    switch (kind) {
    case Kind::Fat12: out = sh("mkfs.fat -C -F 12 -s 2 '" + img.path + "' 1024", &rc); break;
    case Kind::Fat16: out = sh("mkfs.fat -C -F 16 -s 4 '" + img.path + "' 16384", &rc); break;
    case Kind::Fat32: out = sh("mkfs.fat -C -F 32 -s 1 '" + img.path + "' 40000", &rc); break;
    case Kind::Fat32Mbr: {
        const uint32_t blocks = 40000, sectors = blocks * 2;
        std::string mbr(512, '\0');
        unsigned char *e = reinterpret_cast<unsigned char *>(&mbr[446]);
        e[4] = 0x0C;  // FAT32 with LBA
        for (int i = 0; i < 4; i++) {
            e[8 + i] = (unsigned char)(kPartStart >> (8 * i));
            e[12 + i] = (unsigned char)(sectors >> (8 * i));
        }
        mbr[510] = '\x55';
        mbr[511] = '\xAA';
        spit(img.path, mbr);
        if (truncate(img.path.c_str(), off_t(kPartStart + sectors) * 512) != 0) break;
        out = sh("mkfs.fat -F 32 -s 1 --offset=" + std::to_string(kPartStart) + " '" + img.path +
                     "' " + std::to_string(blocks),
                 &rc);
        img.offset = uint64_t(kPartStart) * 512;
        break;
    }
    }
    EXPECT_EQ(rc, 0) << out;
    return img;
}

// fsck.fat -n on the volume; returns the exit code and fills *out.
inline int fsck(const Image &img, std::string *out = nullptr) {
    std::string path = img.path;
    if (img.offset) {  // fsck.fat takes a whole device: check a copy of the partition
        path = img.path + ".part";
        std::string all = slurp(img.path);
        spit(path, all.substr(img.offset));
    }
    int rc;
    std::string o = sh("fsck.fat -n '" + path + "'", &rc);
    if (out) *out = o;
    return rc;
}

// A file's bytes as mtools reads them.
inline std::string mtools_read(const Image &img, const std::string &path, int *rc = nullptr) {
    const std::string tmp = img.path + ".out";
    unlink(tmp.c_str());
    int r;
    std::string o = sh("mcopy -n -o " + img.mt() + " '::" + path + "' '" + tmp + "'", &r);
    if (rc) *rc = r;
    EXPECT_EQ(r, 0) << o;
    return slurp(tmp);
}

// Mounts the image with our module (the work area is static).
inline FATFS &mount(const Image &img) {
    static FATFS fs;
    EXPECT_TRUE(file_disk::attach(img.path));
    EXPECT_EQ(f_mount(&fs, "", 0), FR_OK);
    return fs;
}

inline void unmount() {
    f_mount(nullptr, "", 0);
    file_disk::detach();
}

// Whole file through our module; *res gets the first failure.
inline std::string ff_read(const std::string &path, FRESULT *res = nullptr) {
    FIL f;
    std::string data;
    FRESULT r = f_open(&f, path.c_str(), FA_READ);
    while (r == FR_OK) {
        char buf[333];  // odd size: reads straddle sectors
        UINT br = 0;
        r = f_read(&f, buf, sizeof buf, &br);
        data.append(buf, br);
        if (br < sizeof buf) break;
    }
    if (r == FR_OK) r = f_close(&f);
    if (res) *res = r;
    return data;
}

// Appends as the firmware does: open or create, seek to the end, write, close.
inline FRESULT ff_append(const std::string &path, const std::string &data) {
    FIL f;
    FRESULT r = f_open(&f, path.c_str(), FA_READ | FA_WRITE | FA_OPEN_ALWAYS);
    if (r != FR_OK) return r;
    UINT bw = 0;
    r = f_lseek(&f, f.fsize);
    if (r == FR_OK) r = f_write(&f, data.data(), UINT(data.size()), &bw);
    if (r == FR_OK && bw != data.size()) r = FR_DENIED;
    const FRESULT rc = f_close(&f);
    return r != FR_OK ? r : rc;
}

// Writes a whole file with the given open mode.
inline FRESULT ff_write(const std::string &path, const std::string &data,
                        BYTE mode = FA_WRITE | FA_CREATE_ALWAYS) {
    FIL f;
    FRESULT r = f_open(&f, path.c_str(), mode);
    if (r != FR_OK) return r;
    UINT bw = 0;
    r = f_write(&f, data.data(), UINT(data.size()), &bw);
    const FRESULT rc = f_close(&f);
    return r != FR_OK ? r : rc;
}

// Names in a directory, as our module lists them ("NAME/" for directories).
inline std::vector<std::string> ff_list(const std::string &path, FRESULT *res = nullptr) {
    std::vector<std::string> names;
    DIR d;
    FILINFO fi;
    FRESULT r = f_opendir(&d, path.c_str());
    while (r == FR_OK && (r = f_readdir(&d, &fi)) == FR_OK && fi.fname[0])
        names.push_back(std::string(fi.fname) + ((fi.fattrib & AM_DIR) ? "/" : ""));
    if (res) *res = r;
    return names;
}

// A record line of the given length, different for every index.
inline std::string record(unsigned i, size_t len) {
    std::string s;
    while (s.size() + 1 < len) s += char('A' + (i * 7 + s.size()) % 26);
    return s + "\n";
}

}  // namespace fat_tools
