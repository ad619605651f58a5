// SD card services: the volume's SPI port and registration, formatted
// writing into files, names of FAT results, the error log, and whether the
// card can take the data file.
#include "storage/sd_card.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "base/format.h"
#include "chip/board_pins.h"
#include "chip/chip.h"
#include "chip/hw.h"
#include "console/console_io.h"
#include "base/calendar.h"

// The one FAT volume's work area.
static FATFS fat_fs;

struct FresultString {
    FRESULT fresult;
    const char *text;
};

#define FRESULT_ENTRY(f) {(f), #f}

static const FresultString fresult_strings[] = {
    FRESULT_ENTRY(FR_OK),
    FRESULT_ENTRY(FR_NOT_READY),
    FRESULT_ENTRY(FR_NO_FILE),
    FRESULT_ENTRY(FR_NO_PATH),
    FRESULT_ENTRY(FR_INVALID_NAME),
    FRESULT_ENTRY(FR_INVALID_DRIVE),
    FRESULT_ENTRY(FR_DENIED),
    FRESULT_ENTRY(FR_EXIST),
    FRESULT_ENTRY(FR_WRITE_PROTECTED),
    FRESULT_ENTRY(FR_NOT_ENABLED),
    FRESULT_ENTRY(FR_NO_FILESYSTEM),
    FRESULT_ENTRY(FR_INVALID_OBJECT),
    FRESULT_ENTRY(FR_MKFS_ABORTED),
};

#define NUM_FRESULT_CODES (sizeof(fresult_strings) / sizeof(fresult_strings[0]))

const char *StringFromFresult(FRESULT fresult) {
    for (unsigned i = 0; i < NUM_FRESULT_CODES; i++)
        if (fresult_strings[i].fresult == fresult) return fresult_strings[i].text;
    return "UNKNOWN ERROR CODE";
}

void Init_SDCard(void) {
    SysCtlPeripheralEnable(SYSCTL_PERIPH_SSI0);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOA);

    GPIOPinConfigure(GPIO_PA2_SSI0CLK);
    GPIOPinConfigure(GPIO_PA3_SSI0FSS);
    GPIOPinConfigure(GPIO_PA4_SSI0RX);
    GPIOPinConfigure(GPIO_PA5_SSI0TX);
    constexpr BoardPin kCardLines = BOARD_CARD_TX | BOARD_CARD_RX | BOARD_CARD_CS | BOARD_CARD_CLK;
    GPIOPinTypeSSI(kCardLines.port, kCardLines.mask);

    SSIConfigSetExpClk(SSI0_BASE, SysCtlClockGet(), SSI_FRF_MOTO_MODE_0, SSI_MODE_MASTER, 1000000, 8);
    SSIEnable(SSI0_BASE);

    // Drop whatever the receive FIFO holds (at most its 8 entries).
    uint32_t dropped;
    for (unsigned n = 0; n < 8 && SSIDataGetNonBlocking(SSI0_BASE, &dropped); n++) {
    }

    // Registers the volume only; the card is powered and initialised when a
    // file is first touched.
    report_file_op(f_mount(&fat_fs, "", 0), nullptr, "f_mount error", nullptr);
}

int sd_fprintf(FIL *fp, const char *format, ...) {
    char buffer[256];
    va_list ap;
    va_start(ap, format);
    fmt_vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    UINT written = 0;
    report_file_op(f_write(fp, buffer, (UINT)strlen(buffer), &written), nullptr, "f_write error", nullptr);
    return (int)written;
}

FRESULT report_file_op(FRESULT res, const char *label, const char *head, const char *log) {
    if (res == FR_OK) return res;
    // One print, so that a full console ring drops the line as a whole or not at all.
    UPRINTF("%s%s%s: %s\n", label ? label : "", label ? " " : "", head, StringFromFresult(res));
    if (log) error_store((const unsigned char *)log);
    return res;
}

void error_store(const unsigned char *error_buff) {
    FIL file = {};  // every step runs, also on a file that did not open
    const char *log = ERROR_LOG_NAME;
    report_file_op(f_open(&file, log, FA_WRITE | FA_OPEN_ALWAYS), log, "f_open error", nullptr);
    report_file_op(f_lseek(&file, file.fsize), log, "f_lseek error", nullptr);

    char stamp[50];
    struct tm now;
    rtc_gmtime(HibernateRTCGet(), &now);
    rtc_format(stamp, sizeof stamp, "\n%Y/%m/%d %H:%M:%S ", &now);

    UINT written;
    report_file_op(f_write(&file, stamp, (UINT)strlen(stamp), &written), log, "f_write error", nullptr);
    report_file_op(f_write(&file, error_buff, (UINT)strlen((const char *)error_buff), &written), log,
                   "f_write error", nullptr);
    report_file_op(f_close(&file), log, "f_close error", nullptr);
}

namespace {

// What the card may hold under the data file's name that a start cannot
// open for writing, in the order they are told (a read-only directory is a
// directory).
struct CardRefusal {
    BYTE attribute;
    const char *refusal;  // why the name is refused
    const char *is;       // what the name is, after it
};

const CardRefusal kCardRefusals[] = {
    {AM_DIR, "a directory on the card has that name", "is a directory on the card"},
    {AM_RDO, "a read-only file on the card has that name", "is a read-only file on the card"},
};

const CardRefusal *card_refusal(const char *name) {
    FILINFO info;
    // Only an entry that is there refuses: a missing card or volume, or any
    // other failure, is left to the start to report.
    if (f_stat(name, &info) != FR_OK) return nullptr;
    for (const CardRefusal &r : kCardRefusals)
        if (info.fattrib & r.attribute) return &r;
    return nullptr;
}

}  // namespace

const char *data_file_card_refusal(const char *name) {
    const CardRefusal *r = card_refusal(name);
    return r ? r->refusal : nullptr;
}

bool data_file_card_ready(const char *name) {
    const CardRefusal *r = card_refusal(name);
    if (r == nullptr) return true;
    UPRINTF("\nDeployment not started: %s %s. Change the file name (1 Configure, 2 Change File Name).\n",
            name, r->is);
    return false;
}
