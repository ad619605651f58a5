// Benchmark (not a test): block traffic of the firmware's record appends.
// For each volume layout, appends records of 100-200 bytes to one file as the
// data logger does (open or create, seek to the end, write, close) until the
// file reaches 4 MiB, and prints block reads and writes per appended record:
// once with the volume staying mounted, once mounting it afresh for every
// record as the instrument does after each wake-up (then the seek to the end
// follows the whole cluster chain, so reads grow with the file).
// Usage: fat_bench [scratch-dir]   (needs mkfs.fat; images are sparse files)
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "storage/ff.h"
#include "tests/storage/file_disk.h"

namespace {

std::string record(unsigned i) {
    const size_t len = 100 + (i * 37) % 101;
    std::string s;
    while (s.size() + 1 < len) s += char('A' + (i + s.size()) % 26);
    return s + "\n";
}

int run(const char *label, const std::string &img, const std::string &mkfs_opts, unsigned kib, bool remount) {
    unlink(img.c_str());
    const std::string cmd = "mkfs.fat -C " + mkfs_opts + " '" + img + "' " + std::to_string(kib) + " >/dev/null";
    if (system(cmd.c_str()) != 0) {
        fprintf(stderr, "%s: mkfs.fat failed\n", label);
        return 1;
    }
    static FATFS fs;
    if (!file_disk::attach(img) || f_mount(&fs, "", 0) != FR_OK) return 1;
    DIR d;
    if (f_opendir(&d, "/") != FR_OK) return 1;  // mount outside the measurement
    file_disk::reset_stats();
    unsigned long n = 0, max_r = 0, max_w = 0, bytes = 0;
    file_disk::Stats prev = file_disk::stats();
    while (bytes < (4ul << 20)) {
        const std::string r = record(unsigned(n));
        if (remount) f_mount(&fs, "", 0);
        FIL f;
        UINT bw = 0;
        if (f_open(&f, "/DATA.TXT", FA_READ | FA_WRITE | FA_OPEN_ALWAYS) != FR_OK ||
            f_lseek(&f, f.fsize) != FR_OK || f_write(&f, r.data(), UINT(r.size()), &bw) != FR_OK ||
            bw != r.size() || f_close(&f) != FR_OK) {
            fprintf(stderr, "%s: append %lu failed\n", label, n);
            return 1;
        }
        const file_disk::Stats s = file_disk::stats();
        if (s.reads - prev.reads > max_r) max_r = s.reads - prev.reads;
        if (s.writes - prev.writes > max_w) max_w = s.writes - prev.writes;
        prev = s;
        bytes += r.size();
        n++;
    }
    const file_disk::Stats s = file_disk::stats();
    printf("%-24s %-9s %6lu records %8lu bytes  reads/record %.3f (max %lu)  writes/record %.3f (max %lu)\n",
           label, remount ? "remount" : "mounted", n, bytes, double(s.reads) / n, max_r, double(s.writes) / n, max_w);
    f_mount(nullptr, "", 0);
    file_disk::detach();
    unlink(img.c_str());
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    const std::string img = dir + "/fat_bench_" + std::to_string(getpid()) + ".img";
    int rc = 0;
    for (bool remount : {false, true}) {
        rc |= run("FAT16, 2 KiB clusters", img, "-F 16 -s 4", 16 * 1024, remount);
        rc |= run("FAT32, 4 KiB clusters", img, "-F 32 -s 8", 300 * 1024, remount);
        rc |= run("FAT32, 32 KiB clusters", img, "-F 32 -s 64", 2100 * 1024, remount);
    }
    return rc;
}
