// Block device interface under the FAT module: one SD card, drive 0,
// 512-byte sectors addressed by 32-bit sector numbers.
#pragma once
#include <stdint.h>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef unsigned int UINT;

// Drive status flags.
typedef BYTE DSTATUS;
constexpr DSTATUS STA_NOINIT = 0x01;   // not initialised
constexpr DSTATUS STA_NODISK = 0x02;   // no card
constexpr DSTATUS STA_PROTECT = 0x04;  // write protected

// Results of the disk functions.
enum DRESULT {
    RES_OK = 0,
    RES_ERROR = 1,
    RES_WRPRT = 2,
    RES_NOTRDY = 3,
    RES_PARERR = 4,
};

// Controls of disk_ioctl. The FAT module only issues CTRL_SYNC.
constexpr BYTE CTRL_SYNC = 0;
constexpr BYTE GET_SECTOR_COUNT = 1;
constexpr BYTE GET_SECTOR_SIZE = 2;
constexpr BYTE CTRL_POWER = 5;
constexpr BYTE MMC_GET_CSD = 11;
constexpr BYTE MMC_GET_CID = 12;
constexpr BYTE MMC_GET_OCR = 13;

DSTATUS disk_initialize(BYTE drv);
DSTATUS disk_status(BYTE drv);
DRESULT disk_read(BYTE drv, BYTE *buff, DWORD sector, UINT count);
DRESULT disk_write(BYTE drv, const BYTE *buff, DWORD sector, UINT count);
DRESULT disk_ioctl(BYTE drv, BYTE ctrl, void *buff);

// 10 ms time-out service, called first thing in every system tick.
void disk_timerproc(void);

// Current time packed for FAT time stamps: bits 31-25 year - 1980,
// 24-21 month, 20-16 day, 15-11 hour, 10-5 minute, 4-0 seconds / 2.
DWORD get_fattime(void);
