// Helpers for FAT tests: images made by mkfs.fat, checks by fsck.fat and
// reads by mtools (run as external programs), and whole-file access through
// our module.
#pragma once
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "storage/ff.h"
#include "tests/storage/file_disk.h"

namespace fat_tools {

// Runs a shell command; returns its output (stdout and stderr) and exit code.
// The tools are found in /usr/sbin and /sbin too (dosfstools' place, which a
// normal user's PATH lacks).
inline std::string sh(const std::string &cmd, int *rc = nullptr) {
    std::string out;
    FILE *p = popen(("PATH=\"$PATH:/usr/sbin:/sbin\" MTOOLS_SKIP_CHECK=1 " + cmd + " 2>&1").c_str(), "r");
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

// The FAT tools the tests run that are not installed, by name ("" when all
// are); looked for once per program.
inline std::string missing_tools() {
    static const std::string missing = [] {
        std::string names;
        for (const char *tool : {"mkfs.fat", "fsck.fat", "mcopy", "mdir", "mtype", "mmd"}) {
            int rc;
            sh(std::string("command -v ") + tool, &rc);
            if (rc != 0) names += (names.empty() ? "" : ", ") + std::string(tool);
        }
        return names;
    }();
    return missing;
}

// Whether every test must run (CI sets CI=true): a missing tool fails there.
inline bool in_ci() {
    const char *ci = getenv("CI");
    return ci && (strcmp(ci, "true") == 0 || strcmp(ci, "1") == 0);
}

// A test that needs the tools says which it lacks and is skipped (in CI, fails).
#define SKIP_WITHOUT_FAT_TOOLS()                                                                                  \
    if (const std::string missing_ = fat_tools::missing_tools(); !missing_.empty()) {                           \
        if (fat_tools::in_ci()) FAIL() << "needs " << missing_ << ": not found (CI runs every test)";         \
        GTEST_SKIP() << "needs " << missing_ << ": not found (apt-get install dosfstools mtools)";              \
    }

inline std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    std::string data;
    if (!f) return data;
    data.resize(size_t(f.tellg()));
    f.seekg(0);
    f.read(&data[0], std::streamsize(data.size()));
    data.resize(size_t(f.gcount()));
    return data;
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

// Puts the sectors a run wrote back as they are in `pristine` (the image's
// earlier bytes), for the next run of a power-cut sweep.
inline void restore_sectors(const Image &img, const std::string &pristine, const std::vector<uint32_t> &written) {
    std::fstream f(img.path, std::ios::in | std::ios::out | std::ios::binary);
    for (uint32_t s : written) {
        f.seekp(std::streamoff(s) * 512);
        f.write(pristine.data() + size_t(s) * 512, 512);
    }
}

// The lines of fsck.fat -n output that are neither its frame (version,
// summary, "Leaving filesystem unchanged.", FAT copies that differ but are
// intact, an unset free count) nor matched by one of `allowed`.
inline std::vector<std::string> fsck_complaints(const std::string &out, const std::vector<std::regex> &allowed) {
    static const std::regex frame[] = {
        std::regex(R"(fsck\.fat .*)"),
        std::regex(R"()"),
        std::regex(R"(.*: \d+ files, \d+/\d+ clusters)"),
        std::regex(R"(Leaving filesystem unchanged\.)"),
        std::regex(R"(Free cluster summary uninitialized \(should be \d+\))"),
        std::regex(R"(FATs differ but appear to be intact\.)"),
        std::regex(R"(  Using first FAT\.)"),
    };
    std::vector<std::string> left;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        bool ok = false;
        for (const auto &re : frame) ok = ok || std::regex_match(line, re);
        for (const auto &re : allowed) ok = ok || std::regex_match(line, re);
        if (!ok) left.push_back(line);
    }
    return left;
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

namespace fat_tools {

// What a volume's directory tree says about its clusters, read from the
// image by this code alone (not our module): every file and directory with
// its chain, clusters held by two entries, and allocated clusters that no
// entry holds. The first FAT is read; directories are walked to a depth of 8.
struct VolumeScan {
    struct Entry {
        uint32_t size = 0;
        bool dir = false;
        std::vector<uint32_t> chain;
    };
    std::map<std::string, Entry> entries;  // "/SUB/NAME.EXT"
    std::vector<std::string> shared;       // "cluster N: /A and /B"
    uint32_t lost = 0;                     // allocated, in no chain
    uint32_t cluster_bytes = 0;
    std::string error;                     // a structure the scan could not follow
};

inline VolumeScan scan_volume(const Image &img) {
    VolumeScan v;
    std::ifstream file(img.path, std::ios::binary);
    auto read = [&](uint64_t ofs, size_t n) {
        std::string s(n, '\0');
        file.seekg(std::streamoff(img.offset + ofs));
        file.read(&s[0], std::streamsize(n));
        return s;
    };
    auto u16 = [](const std::string &b, size_t o) { return uint32_t(uint8_t(b[o]) | uint8_t(b[o + 1]) << 8); };
    auto u32 = [&](const std::string &b, size_t o) { return u16(b, o) | u16(b, o + 2) << 16; };
    const std::string boot = read(0, 512);
    const uint32_t spc = uint8_t(boot[13]), rsv = u16(boot, 14), nfats = uint8_t(boot[16]), nroot = u16(boot, 17);
    const uint32_t tot = u16(boot, 19) ? u16(boot, 19) : u32(boot, 32);
    const uint32_t fatsz = u16(boot, 22) ? u16(boot, 22) : u32(boot, 36);
    const uint32_t rootsecs = (nroot * 32 + 511) / 512, first_data = rsv + nfats * fatsz + rootsecs;
    const uint32_t nclust = (tot - first_data) / spc;
    const int type = u16(boot, 22) == 0 ? 32 : nclust < 4085 ? 12 : 16;
    v.cluster_bytes = spc * 512;
    const uint32_t eoc = type == 12 ? 0xFF8 : type == 16 ? 0xFFF8 : 0x0FFFFFF8;
    const std::string fat_area = read(uint64_t(rsv) * 512, size_t(fatsz) * 512);
    auto fat = [&](uint32_t c) -> uint32_t {
        if (type == 12) {
            const uint32_t x = u16(fat_area, c + c / 2);
            return (c & 1) ? x >> 4 : x & 0xFFF;
        }
        return type == 16 ? u16(fat_area, c * 2) : u32(fat_area, c * 4) & 0x0FFFFFFF;
    };
    std::vector<std::string> owner(nclust + 2);
    auto follow = [&](uint32_t c, const std::string &who, std::vector<uint32_t> *chain) {
        for (uint32_t n = 0; c >= 2 && c < nclust + 2; n++) {
            if (n > nclust) {
                v.error = who + ": chain loops";
                return;
            }
            if (!owner[c].empty()) v.shared.push_back("cluster " + std::to_string(c) + ": " + owner[c] + " and " + who);
            owner[c] = who;
            chain->push_back(c);
            const uint32_t next = fat(c);
            if (next >= eoc) return;
            if (next < 2 || next >= nclust + 2) {
                v.error = who + ": chain broken at " + std::to_string(c);
                return;
            }
            c = next;
        }
    };
    auto clusters = [&](const std::vector<uint32_t> &chain) {
        std::string d;
        for (uint32_t k : chain) d += read(uint64_t(first_data + (k - 2) * spc) * 512, size_t(spc) * 512);
        return d;
    };
    std::function<void(const std::string &, const std::string &, int)> walk = [&](const std::string &d,
                                                                                   const std::string &path,
                                                                                   int depth) {
        for (size_t o = 0; o + 32 <= d.size(); o += 32) {
            const uint32_t first = uint8_t(d[o]), attr = uint8_t(d[o + 11]);
            if (first == 0) return;
            if (first == 0xE5 || first == '.' || (attr & 0x3F) == 0x0F || (attr & 0x08)) continue;
            std::string name;
            for (int i = 0; i < 11; i++) {
                if (d[o + i] == ' ') continue;
                if (i == 8) name += '.';
                name += d[o + i];
            }
            VolumeScan::Entry e;
            e.dir = attr & 0x10;
            e.size = u32(d, o + 28);
            const uint32_t c = u16(d, o + 26) | (type == 32 ? u16(d, o + 20) << 16 : 0);
            const std::string full = path + "/" + name;
            follow(c, full, &e.chain);
            v.entries[full] = e;
            if (e.dir && depth < 8) walk(clusters(e.chain), full, depth + 1);
        }
    };
    if (type == 32) {
        std::vector<uint32_t> chain;
        follow(u32(boot, 44), "/", &chain);
        walk(clusters(chain), "", 0);
    } else {
        walk(read(uint64_t(rsv + nfats * fatsz) * 512, size_t(nroot) * 32), "", 0);
    }
    for (uint32_t c = 2; c < nclust + 2; c++) {
        const uint32_t f = fat(c);
        if (f != 0 && f != eoc - 1 && owner[c].empty()) v.lost++;  // eoc - 1: the bad-cluster mark
    }
    return v;
}

}  // namespace fat_tools
