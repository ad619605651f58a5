// libFuzzer target: mount, directory listing, file reading and a few writes
// on mutated volumes. Built with clang (see CMakeLists.txt).
//
// Input: one flag byte, then records of a 4-byte little-endian sector number
// followed by 512 bytes of sector contents. Sectors not given read as zeros,
// so a few records describe a volume of any size. Writes go to a small
// overlay. Once the volume is mounted, any access outside it aborts. The move
// journal's EEPROM starts erased for every input; with flag 16 the card stops
// taking writes once the journal holds a move (a power cut), and a second
// mount finishes the move on the damaged volume.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "storage/ff.h"

namespace {

const uint8_t *g_data;
size_t g_records;
constexpr size_t kRecord = 516;
constexpr unsigned kOverlay = 64;
uint32_t g_over_sect[kOverlay];
uint8_t g_over_data[kOverlay][512];
unsigned g_over_n;
uint32_t g_lo = 0, g_hi = 0xFFFFFFFF;  // allowed sectors once mounted
uint8_t g_eeprom[2048];
unsigned g_programs;       // EEPROM words programmed for this input
bool g_cut_after_journal;  // the card takes no writes once a word is programmed

void check(DWORD sector) {
    if (sector < g_lo || sector >= g_hi) abort();  // outside the mounted volume
}

const uint8_t *find(DWORD sector) {
    for (unsigned i = 0; i < g_over_n; i++)
        if (g_over_sect[i] == sector) return g_over_data[i];
    for (size_t i = 0; i < g_records; i++) {
        const uint8_t *r = g_data + 1 + i * kRecord;
        if ((uint32_t(r[0]) | uint32_t(r[1]) << 8 | uint32_t(r[2]) << 16 | uint32_t(r[3]) << 24) == sector)
            return r + 4;
    }
    return nullptr;
}

FATFS g_fs;
char g_buf[4096];

void read_file(const char *path) {
    FIL f;
    if (f_open(&f, path, FA_READ) != FR_OK) return;
    UINT br = 0, total = 0;
    while (f_read(&f, g_buf, sizeof g_buf, &br) == FR_OK && br == sizeof g_buf && total < (256u << 10))
        total += br;
    f_lseek(&f, f.fsize / 2);
    f_read(&f, g_buf, 100, &br);
    f_close(&f);
}

void walk(const char *path, int depth, const char **first_file) {
    static char names[4][64][13];  // per depth: names to visit after listing
    static char kinds[4][64];
    DIR d;
    if (depth >= 4 || f_opendir(&d, path) != FR_OK) return;
    FILINFO fi;
    unsigned n = 0;
    for (int guard = 0; guard < 200 && f_readdir(&d, &fi) == FR_OK && fi.fname[0]; guard++) {
        if (n < 64) {
            memcpy(names[depth][n], fi.fname, 13);
            kinds[depth][n++] = (fi.fattrib & AM_DIR) ? 'd' : 'f';
        }
    }
    for (unsigned i = 0; i < n; i++) {
        char sub[96];
        snprintf(sub, sizeof sub, "%s/%s", path, names[depth][i]);
        if (kinds[depth][i] == 'd') {
            walk(sub, depth + 1, first_file);
        } else {
            read_file(sub);
            static char keep[96];
            if (!*first_file) {
                memcpy(keep, sub, sizeof keep);
                *first_file = keep;
            }
        }
    }
}

}  // namespace

DSTATUS disk_initialize(BYTE) { return 0; }
DSTATUS disk_status(BYTE) { return 0; }

DRESULT disk_read(BYTE, BYTE *buff, DWORD sector, UINT count) {
    for (UINT i = 0; i < count; i++) {
        check(sector + i);
        const uint8_t *s = find(sector + i);
        if (s) memcpy(buff + 512 * i, s, 512);
        else memset(buff + 512 * i, 0, 512);
    }
    return RES_OK;
}

DRESULT disk_write(BYTE, const BYTE *buff, DWORD sector, UINT count) {
    if (g_cut_after_journal && g_programs) return RES_ERROR;
    for (UINT i = 0; i < count; i++) {
        check(sector + i);
        unsigned slot = 0;
        while (slot < g_over_n && g_over_sect[slot] != sector + i) slot++;
        if (slot == kOverlay) return RES_ERROR;
        if (slot == g_over_n) g_over_n++;
        g_over_sect[slot] = sector + i;
        memcpy(g_over_data[slot], buff + 512 * i, 512);
    }
    return RES_OK;
}

DRESULT disk_ioctl(BYTE, BYTE, void *) { return RES_OK; }
void disk_timerproc(void) {}
DWORD get_fattime(void) { return (DWORD(44) << 25) | (DWORD(1) << 21) | (DWORD(1) << 16); }

void EEPROMRead(uint32_t *data, uint32_t address, uint32_t count) {
    for (uint32_t i = 0; i < count / 4; i++) memcpy(&data[i], &g_eeprom[(address + 4 * i) % sizeof g_eeprom], 4);
}
uint32_t EEPROMProgram(uint32_t *data, uint32_t address, uint32_t count) {
    for (uint32_t i = 0; i < count / 4; i++) memcpy(&g_eeprom[(address + 4 * i) % sizeof g_eeprom], &data[i], 4);
    g_programs++;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    g_data = data;
    g_records = (size - 1) / kRecord;
    g_over_n = 0;
    g_lo = 0;
    g_hi = 0xFFFFFFFF;
    memset(g_eeprom, 0xFF, sizeof g_eeprom);
    g_programs = 0;
    const uint8_t flags = data[0];
    g_cut_after_journal = flags & 16;

    f_mount(&g_fs, "", 0);
    DIR d;
    if (f_opendir(&d, "/") == FR_OK) {
        g_lo = g_fs.volbase;
        g_hi = g_fs.volbase + g_fs.volsize;
        const char *first = nullptr;
        walk("", 0, &first);
        DWORD nfree;
        FATFS *fs;
        if (g_fs.n_fatent < (1u << 20)) f_getfree("", &nfree, &fs);
        if (flags & 1) {  // writes on the damaged volume
            FIL f;
            UINT bw;
            f_mkdir("/FZ");
            if (f_open(&f, "/FZ/A.TXT", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
                f_write(&f, g_buf, 3000, &bw);
                f_close(&f);
            }
            if (first && f_open(&f, first, FA_READ | FA_WRITE | FA_OPEN_ALWAYS) == FR_OK) {
                f_lseek(&f, f.fsize);
                f_write(&f, g_buf, 700, &bw);
                f_lseek(&f, f.fsize / 3);
                if (flags & 2) f_truncate(&f);
                f_close(&f);
            }
            if (first && (flags & 4)) {
                f_rename(first, "/FZ/B.TXT");
                if (g_cut_after_journal) {  // power back: the next mount finishes the move
                    g_cut_after_journal = false;
                    f_mount(&g_fs, "", 0);
                    f_opendir(&d, "/");
                }
            }
            if (first && (flags & 8)) f_unlink(first);
            f_unlink("/FZ/A.TXT");
            f_unlink("/FZ");
        }
    }
    f_mount(nullptr, "", 0);
    return 0;
}
