// Placeholder block device until the SD-over-SPI driver is in: there is no
// card, so every operation reports "not initialised" / "not ready".
#include "storage/diskio.h"

DSTATUS disk_initialize(BYTE) { return STA_NOINIT; }

DSTATUS disk_status(BYTE) { return STA_NOINIT; }

DRESULT disk_read(BYTE, BYTE *, DWORD, UINT) { return RES_NOTRDY; }

DRESULT disk_write(BYTE, const BYTE *, DWORD, UINT) { return RES_NOTRDY; }

DRESULT disk_ioctl(BYTE, BYTE, void *) { return RES_NOTRDY; }

void disk_timerproc(void) {}

// Fixed stamp (2024-01-01 00:00:00) until the RTC-backed version arrives.
DWORD get_fattime(void) {
    return (DWORD(2024 - 1980) << 25) | (DWORD(1) << 21) | (DWORD(1) << 16);
}
