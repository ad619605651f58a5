/*
 * Backs the FAT module's disk calls with pread and pwrite on one open image file, and its EEPROM
 * calls with an in-memory array. attach() opens the image and leaves the drive uninitialised, so
 * disk_initialize() must succeed before reads, writes or ioctls are accepted. Sector writes and
 * EEPROM word programs draw on one shared budget, which lets a test stop both at a chosen point.
 * EEPROM contents, clock and the not-ready and protect switches outlast attach() and detach().
 */
#include "tests/storage/file_disk.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "chip/chip.h"
#include "storage/diskio.h"

namespace {
int g_fd = -1;
uint64_t g_sectors = 0;
DSTATUS g_stat = STA_NOINIT;
bool g_not_ready = false;
bool g_protect = false;
// Stored writes still allowed: negative means no limit, and 0 refuses every further one.
long g_write_budget = -1;
file_disk::Stats g_stats;
std::vector<uint32_t> g_log;
std::vector<uint8_t> g_eeprom(EEPROM_BYTES, 0xFF);
// Packed FAT time, 2024-06-15 12:30:00: the year counts from 1980 in the top bits.
uint32_t g_time = (uint32_t(2024 - 1980) << 25) | (6u << 21) | (15u << 16) | (12u << 11) | (30u << 5);
}  // namespace

namespace file_disk {

bool attach(const std::string &path) {
    detach();
    g_fd = ::open(path.c_str(), O_RDWR);
    if (g_fd < 0) return false;
    struct stat st;
    if (fstat(g_fd, &st) != 0) return false;
    // Rounds down, so a trailing partial sector is out of reach: 1300 bytes give 2 sectors.
    g_sectors = uint64_t(st.st_size) / 512;
    g_stat = STA_NOINIT;
    // Lifts any earlier cut, so cut_power_after() has to be called after attaching.
    g_write_budget = -1;
    reset_stats();
    return true;
}

void detach() {
    if (g_fd >= 0) ::close(g_fd);
    g_fd = -1;
    g_sectors = 0;
    g_stat = STA_NOINIT;
}

Stats stats() { return g_stats; }
void reset_stats() {
    g_stats = Stats();
    g_log.clear();
}
void cut_power_after(long n) { g_write_budget = n; }
// A reference to the live log: copy it before the next attach() or reset_stats(), which empty it.
const std::vector<uint32_t> &write_log() { return g_log; }
void set_not_ready(bool on) { g_not_ready = on; }
void set_protected(bool on) { g_protect = on; }
void set_time(uint32_t fattime) { g_time = fattime; }
std::vector<uint8_t> &eeprom() { return g_eeprom; }

}  // namespace file_disk

DSTATUS disk_initialize(BYTE drv) {
    if (drv != 0) return STA_NOINIT;
    if (g_fd >= 0 && !g_not_ready) g_stat &= DSTATUS(~STA_NOINIT);
    return DSTATUS(g_stat | (g_protect ? STA_PROTECT : 0));
}

DSTATUS disk_status(BYTE drv) {
    if (drv != 0) return STA_NOINIT;
    return DSTATUS(g_stat | (g_protect ? STA_PROTECT : 0));
}

DRESULT disk_read(BYTE drv, BYTE *buff, DWORD sector, UINT count) {
    if (drv != 0 || count == 0) return RES_PARERR;
    if (g_stat & STA_NOINIT) return RES_NOTRDY;
    // Added in 64 bits so that a huge sector number cannot wrap round and pass the check.
    if (uint64_t(sector) + count > g_sectors) return RES_ERROR;
    const ssize_t n = pread(g_fd, buff, size_t(count) * 512, off_t(sector) * 512);
    if (n != ssize_t(count) * 512) return RES_ERROR;
    g_stats.reads += count;
    if (getenv("FILE_DISK_TRACE")) fprintf(stderr, "R %u\n", (unsigned)sector);
    return RES_OK;
}

DRESULT disk_write(BYTE drv, const BYTE *buff, DWORD sector, UINT count) {
    if (drv != 0 || count == 0) return RES_PARERR;
    if (g_stat & STA_NOINIT) return RES_NOTRDY;
    if (g_protect) return RES_WRPRT;
    if (uint64_t(sector) + count > g_sectors) return RES_ERROR;
    // One sector at a time, so a cut can fall inside a request: with a budget of 1 and a count of
    // 3, the first sector is stored and the call returns RES_ERROR.
    for (UINT i = 0; i < count; i++) {
        if (g_write_budget == 0) return RES_ERROR;  // power is gone
        if (pwrite(g_fd, buff + 512 * i, 512, off_t(sector + i) * 512) != 512) return RES_ERROR;
        if (g_write_budget > 0) g_write_budget--;
        g_stats.writes++;
        if (getenv("FILE_DISK_TRACE")) fprintf(stderr, "W %u\n", (unsigned)sector);
        g_log.push_back(sector + i);
    }
    return RES_OK;
}

DRESULT disk_ioctl(BYTE drv, BYTE ctrl, void *) {
    if (drv != 0) return RES_PARERR;
    if (g_stat & STA_NOINIT) return RES_NOTRDY;
    // Nothing to flush on a sync: disk_write() has already handed each sector to pwrite.
    return ctrl == CTRL_SYNC ? RES_OK : RES_PARERR;
}

void disk_timerproc(void) {}

DWORD get_fattime(void) { return g_time; }

void EEPROMRead(uint32_t *data, uint32_t address, uint32_t count) {
    for (uint32_t i = 0; i < count / 4; i++) {
        const uint32_t a = (address + 4 * i) % EEPROM_BYTES;
        // Low byte first, matching EEPROMProgram(): bytes 78 56 34 12 read as 0x12345678.
        data[i] = uint32_t(g_eeprom[a]) | uint32_t(g_eeprom[a + 1]) << 8 | uint32_t(g_eeprom[a + 2]) << 16 |
                  uint32_t(g_eeprom[a + 3]) << 24;
    }
}

uint32_t EEPROMProgram(uint32_t *data, uint32_t address, uint32_t count) {
    for (uint32_t i = 0; i < count / 4; i++) {
        if (g_write_budget == 0) return EEPROM_DONE_NOPERM;  // power is gone
        const uint32_t a = (address + 4 * i) % EEPROM_BYTES;
        for (int b = 0; b < 4; b++) g_eeprom[a + b] = uint8_t(data[i] >> (8 * b));
        if (g_write_budget > 0) g_write_budget--;
        g_stats.programs++;
        if (getenv("FILE_DISK_TRACE")) fprintf(stderr, "P %u\n", (unsigned)a);
    }
    return 0;
}
