// libFuzzer target: the YMODEM receiver (`yr`) fed a byte stream, writing
// through the FAT module to an in-memory card image. Built with clang (see
// CMakeLists.txt); the image is made by mkfs.fat and mtools and named by the
// environment variable YMODEM_FUZZ_IMAGE. It holds DATA.TXT (the data file of
// the settings), ERROR.TXT and a directory SUB.
//
// The input is a list of operations that build the stream, so that the
// fuzzer reaches past the CRC check:
//   0 raw: a count byte, then that many bytes (at most 63) as they are
//   1 128-byte packet / 2 1024-byte packet: block number, flags, a length
//     byte and up to that many data bytes (repeated to fill the packet);
//     flag 1 spoils the CRC, flag 2 the complement
//   3 header: a length byte, the name, a length byte, the size text
//   4 EOT   5 CAN   6 a pause (the reader times out once)   7 end of batch
//
// Checked after every run: the receiver returns with echo back on; DATA.TXT
// and ERROR.TXT are unchanged; the volume still lists and every file reads to
// its end; no wait loop runs away (a bound on the idle calls).
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "base/sysdata.h"
#include "storage/ff.h"
#include "storage/ymodem.h"
#include "tests/storage/ymodem_line.h"

using ymodem_line::add_packet;
using ymodem_line::kPause;

namespace {

std::vector<uint8_t> g_image, g_pristine;
std::vector<uint32_t> g_dirty;
std::vector<bool> g_is_dirty;
FATFS g_fs;
char g_kept_data[64], g_kept_log[64];
UINT g_kept_data_len, g_kept_log_len;

void build_stream(const uint8_t *d, size_t n) {
    ymodem_line::stream.clear();
    ymodem_line::stream.push_back(kPause);  // the sender starts after the first invitation
    size_t i = 0;
    auto next = [&]() -> int { return i < n ? d[i++] : 0; };
    while (i < n && ymodem_line::stream.size() < 200000) {
        const int op = next() & 7;
        switch (op) {
        case 0: {
            const size_t count = size_t(next() & 63);
            for (size_t k = 0; k < count && i < n; k++) ymodem_line::stream.push_back(d[i++]);
            break;
        }
        case 1:
        case 2: {
            const int block = next(), flags = next();
            size_t len = size_t(next());
            if (len > n - i) len = n - i;
            add_packet(op == 1 ? 128 : 1024, block, flags, d + i, len, 0x1A);
            i += len;
            break;
        }
        case 3: {
            uint8_t h[128] = {};
            size_t name = size_t(next() & 127);
            if (name > n - i) name = n - i;
            memcpy(h, d + i, name);
            i += name;
            size_t size_text = size_t(next() & 31);
            if (size_text > n - i) size_text = n - i;
            if (name + 1 < 128) memcpy(h + name + 1, d + i, size_text < 127 - name ? size_text : 127 - name);
            i += size_text;
            add_packet(128, 0, 0, h, 128, 0);
            break;
        }
        case 4: ymodem_line::stream.push_back(0x04); break;
        case 5: ymodem_line::stream.push_back(0x18); break;
        case 6: ymodem_line::stream.push_back(kPause); break;
        case 7: {
            const uint8_t zero[1] = {0};
            add_packet(128, 0, 0, zero, 1, 0);
            break;
        }
        }
    }
    while (!ymodem_line::stream.empty() && ymodem_line::stream.back() == kPause) ymodem_line::stream.pop_back();
}

bool read_whole(const char *path, char *out, UINT cap, UINT *len) {
    FIL f;
    if (f_open(&f, path, FA_READ) != FR_OK) return false;
    const FRESULT r = f_read(&f, out, cap, len);
    f_close(&f);
    return r == FR_OK;
}

void check_volume(const char *dir_path, int depth) {
    DIR d;
    if (f_opendir(&d, dir_path) != FR_OK) {
        fprintf(stderr, "directory %s no longer opens\n", dir_path);
        abort();
    }
    FILINFO fi;
    for (int n = 0; n < 512; n++) {
        if (f_readdir(&d, &fi) != FR_OK) {
            fprintf(stderr, "directory %s no longer lists\n", dir_path);
            abort();
        }
        if (!fi.fname[0]) return;
        char path[64];
        snprintf(path, sizeof path, "%s/%s", dir_path, fi.fname);
        if (fi.fattrib & AM_DIR) {
            if (depth < 2) check_volume(path, depth + 1);
            continue;
        }
        FIL f;
        if (f_open(&f, path, FA_READ) != FR_OK) {
            fprintf(stderr, "%s does not open\n", path);
            abort();
        }
        static char buf[4096];
        UINT got = 0, total = 0;
        do {
            if (f_read(&f, buf, sizeof buf, &got) != FR_OK) {
                fprintf(stderr, "%s does not read\n", path);
                abort();
            }
            total += got;
        } while (got == sizeof buf);
        if (total != fi.fsize) abort();
        f_close(&f);
    }
}

}  // namespace

// ---------------------------------------------------------------- the card

DSTATUS disk_initialize(BYTE) { return 0; }
DSTATUS disk_status(BYTE) { return 0; }
DRESULT disk_read(BYTE, BYTE *buff, DWORD sector, UINT count) {
    if ((uint64_t(sector) + count) * 512 > g_image.size()) return RES_PARERR;
    memcpy(buff, &g_image[size_t(sector) * 512], size_t(count) * 512);
    return RES_OK;
}
DRESULT disk_write(BYTE, const BYTE *buff, DWORD sector, UINT count) {
    if ((uint64_t(sector) + count) * 512 > g_image.size()) return RES_PARERR;
    for (UINT k = 0; k < count; k++)
        if (!g_is_dirty[sector + k]) {
            g_is_dirty[sector + k] = true;
            g_dirty.push_back(sector + k);
        }
    memcpy(&g_image[size_t(sector) * 512], buff, size_t(count) * 512);
    return RES_OK;
}
DRESULT disk_ioctl(BYTE, BYTE, void *) { return RES_OK; }
DWORD get_fattime(void) { return (DWORD(46) << 25) | (DWORD(3) << 21) | (DWORD(15) << 16); }

// The EEPROM of the move journal: always erased (a receive moves nothing).
void EEPROMRead(uint32_t *data, uint32_t, uint32_t count) {
    for (uint32_t i = 0; i < count / 4; i++) data[i] = 0xFFFFFFFFu;
}
uint32_t EEPROMProgram(uint32_t *, uint32_t, uint32_t) { return 0; }

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *path = getenv("YMODEM_FUZZ_IMAGE");
    const int fd = path ? open(path, O_RDONLY) : -1;
    if (fd < 0) {
        fprintf(stderr, "set YMODEM_FUZZ_IMAGE to a card image (see CMakeLists.txt)\n");
        exit(2);
    }
    const off_t size = lseek(fd, 0, SEEK_END);
    g_pristine.resize(size_t(size));
    if (pread(fd, g_pristine.data(), g_pristine.size(), 0) != size) exit(2);
    close(fd);
    g_image = g_pristine;
    g_is_dirty.assign(g_image.size() / 512, false);
    systemData s = settings();
    strcpy(s.fileName, "DATA.TXT");
    settings_replace(s);
    f_mount(&g_fs, "", 0);
    if (!read_whole("DATA.TXT", g_kept_data, sizeof g_kept_data, &g_kept_data_len) ||
        !read_whole("ERROR.TXT", g_kept_log, sizeof g_kept_log, &g_kept_log_len)) {
        fprintf(stderr, "the image needs DATA.TXT and ERROR.TXT\n");
        exit(2);
    }
    f_mount(nullptr, "", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    build_stream(data, size);
    if (ymodem_line::stream.empty()) return 0;
    ymodem_line::rewind();
    f_mount(&g_fs, "", 0);

    char *argv[] = {nullptr};
    if (ymodem_receive(0, argv) != 0 || ymodem_line::echo() != 1) abort();

    char now[64];
    UINT len = 0;
    if (!read_whole("DATA.TXT", now, sizeof now, &len) || len != g_kept_data_len || memcmp(now, g_kept_data, len))
        abort();  // the data file was touched
    if (!read_whole("ERROR.TXT", now, sizeof now, &len) || len != g_kept_log_len || memcmp(now, g_kept_log, len))
        abort();  // the error log was touched
    check_volume("", 0);

    f_mount(nullptr, "", 0);
    for (uint32_t s : g_dirty) {
        memcpy(&g_image[size_t(s) * 512], &g_pristine[size_t(s) * 512], 512);
        g_is_dirty[s] = false;
    }
    g_dirty.clear();
    return 0;
}
