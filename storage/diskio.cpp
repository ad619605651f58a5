// SD/MMC card block driver in SPI mode on SSI0 of GPIO port A: PA2 clock,
// PA3 chip select (driven by software), PA4 data from the card, PA5 data to
// the card. Drive 0 only; 512-byte sectors. Time-outs count down in the 10 ms
// tick through disk_timerproc.
#include "storage/diskio.h"

#include <string.h>
#include <time.h>

#include "chip/board_pins.h"
#include "chip/chip.h"
#include "chip/hw.h"
#include "base/calendar.h"

// Card types: bit 0x02 SD, bit 0x04 block addressing.
static constexpr BYTE CT_MMC = 0x01;
static constexpr BYTE CT_SD1 = 0x02;
static constexpr BYTE CT_SD2 = 0x04;
static constexpr BYTE CT_SDC = CT_SD1 | CT_SD2;  // an SD card (either version)
static constexpr BYTE CT_BLOCK = 0x04;

// Command bytes (0x40 + index); ACMD* are sent after CMD55.
static constexpr BYTE CMD0 = 0x40;
static constexpr BYTE CMD1 = 0x41;
static constexpr BYTE CMD8 = 0x48;
static constexpr BYTE CMD9 = 0x49;
static constexpr BYTE CMD10 = 0x4A;
static constexpr BYTE CMD12 = 0x4C;
static constexpr BYTE CMD16 = 0x50;
static constexpr BYTE CMD17 = 0x51;
static constexpr BYTE CMD18 = 0x52;
static constexpr BYTE ACMD23 = 0x57;
static constexpr BYTE CMD24 = 0x58;
static constexpr BYTE CMD25 = 0x59;
static constexpr BYTE ACMD41 = 0x69;
static constexpr BYTE CMD55 = 0x77;
static constexpr BYTE CMD58 = 0x7A;

// Data tokens.
static constexpr BYTE TOKEN_READ = 0xFE;
static constexpr BYTE TOKEN_WRITE_ONE = 0xFE;
static constexpr BYTE TOKEN_WRITE_MULTI = 0xFC;
static constexpr BYTE TOKEN_STOP_TRAN = 0xFD;

static volatile DSTATUS Stat = STA_NOINIT;
static BYTE CardType;
static BYTE PowerFlag;
static volatile BYTE Timer1;  // initialisation and read-token time-out, 10 ms units
static volatile BYTE Timer2;  // busy time-out, 10 ms units

#define SELECT() GPIOPinWrite(BOARD_CARD_CS.port, BOARD_CARD_CS.mask, 0)
#define DESELECT() GPIOPinWrite(BOARD_CARD_CS.port, BOARD_CARD_CS.mask, BOARD_CARD_CS.mask)

// ---- SPI primitives -----------------------------------------------------------

static void xmit_spi(BYTE dat) {
    uint32_t rcvdat;
    SSIDataPut(SSI0_BASE, dat);
    SSIDataGet(SSI0_BASE, &rcvdat);  // drop the byte clocked in meanwhile
}

static BYTE rcvr_spi(void) {
    uint32_t rcvdat;
    SSIDataPut(SSI0_BASE, 0xFF);
    SSIDataGet(SSI0_BASE, &rcvdat);
    return (BYTE)rcvdat;
}

// Waits up to 0.5 s for the card to leave busy; 0xFF means ready.
static BYTE wait_ready(void) {
    BYTE res;
    Timer2 = 50;
    rcvr_spi();
    do {
        res = rcvr_spi();
    } while (res != 0xFF && Timer2);
    return res;
}

static BYTE chk_power(void) { return PowerFlag; }

// 80 clocks with the card deselected and its data input held high, as the
// card needs before its first command.
static void send_initial_clock_train(void) {
    DESELECT();
    GPIOPinTypeGPIOOutput(BOARD_CARD_TX.port, BOARD_CARD_TX.mask);
    GPIOPinWrite(BOARD_CARD_TX.port, BOARD_CARD_TX.mask, BOARD_CARD_TX.mask);
    for (unsigned i = 0; i < 10; i++) {
        uint32_t dat;
        SSIDataPut(SSI0_BASE, 0xFF);
        SSIDataGet(SSI0_BASE, &dat);
    }
    GPIOPinTypeSSI(BOARD_CARD_TX.port, BOARD_CARD_TX.mask);
}

static void power_on(void) {
    SysCtlPeripheralEnable(SYSCTL_PERIPH_SSI0);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOA);
    // All four lines are on one port.
    const uint32_t port = BOARD_CARD_CS.port;
    GPIOPinTypeSSI(port, BOARD_CARD_CLK.mask | BOARD_CARD_RX.mask | BOARD_CARD_TX.mask);
    GPIOPinTypeGPIOOutput(port, BOARD_CARD_CS.mask);
    GPIOPadConfigSet(port, BOARD_CARD_RX.mask, GPIO_STRENGTH_4MA, GPIO_PIN_TYPE_STD_WPU);
    GPIOPadConfigSet(port, BOARD_CARD_CLK.mask | BOARD_CARD_CS.mask | BOARD_CARD_TX.mask, GPIO_STRENGTH_4MA,
                     GPIO_PIN_TYPE_STD);
    SSIConfigSetExpClk(SSI0_BASE, SysCtlClockGet(), SSI_FRF_MOTO_MODE_0, SSI_MODE_MASTER, 400000, 8);
    SSIEnable(SSI0_BASE);
    send_initial_clock_train();
    PowerFlag = 1;
}

static void set_max_speed(void) {
    SSIDisable(SSI0_BASE);
    uint32_t rate = SysCtlClockGet() / 2;
    if (rate > 12500000) rate = 12500000;
    SSIConfigSetExpClk(SSI0_BASE, SysCtlClockGet(), SSI_FRF_MOTO_MODE_0, SSI_MODE_MASTER, rate, 8);
    SSIEnable(SSI0_BASE);
}

// The card's supply is not switched on this board; only the flag changes.
static void power_off(void) { PowerFlag = 0; }

// ---- Data blocks and commands ---------------------------------------------------

static bool rcvr_datablock(BYTE *buff, UINT btr) {
    BYTE token;
    Timer1 = 100;
    do {
        token = rcvr_spi();
    } while (token == 0xFF && Timer1);
    if (token != TOKEN_READ) return false;
    while (btr--) *buff++ = rcvr_spi();
    rcvr_spi();  // check bytes, not used in SPI mode
    rcvr_spi();
    return true;
}

static bool xmit_datablock(const BYTE *buff, BYTE token) {
    if (wait_ready() != 0xFF) return false;
    xmit_spi(token);
    if (token != TOKEN_STOP_TRAN) {
        for (UINT n = 0; n < 512; n++) xmit_spi(*buff++);
        xmit_spi(0xFF);  // check bytes, not checked by the card
        xmit_spi(0xFF);
        const BYTE resp = rcvr_spi();
        if ((resp & 0x1F) != 0x05) return false;  // data not accepted
    }
    return true;
}

// Sends a command frame and returns its R1 answer (0xFF: no answer).
static BYTE send_cmd(BYTE cmd, DWORD arg) {
    if (wait_ready() != 0xFF) return 0xFF;
    xmit_spi(cmd);
    xmit_spi((BYTE)(arg >> 24));
    xmit_spi((BYTE)(arg >> 16));
    xmit_spi((BYTE)(arg >> 8));
    xmit_spi((BYTE)arg);
    BYTE crc = 0xFF;
    if (cmd == CMD0) crc = 0x95;  // the two commands checked while CRC is off
    if (cmd == CMD8) crc = 0x87;
    xmit_spi(crc);
    if (cmd == CMD12) rcvr_spi();  // stuff byte
    BYTE res;
    BYTE n = 10;
    do {
        res = rcvr_spi();
    } while ((res & 0x80) && --n);
    return res;
}

// Stops a multi-block read while the card is still sending: no wait for ready.
static void send_cmd12(void) {
    xmit_spi(CMD12);
    for (unsigned i = 0; i < 5; i++) xmit_spi(0x00);
    for (unsigned i = 0; i < 10; i++) rcvr_spi();
}

// ---- Disk functions --------------------------------------------------------------

DSTATUS disk_initialize(BYTE drv) {
    if (drv) return STA_NOINIT;
    if (Stat & STA_NODISK) return Stat;

    const HwPhase phase = hw_phase(HW_PHASE_CARD_INIT);
    power_on();
    send_initial_clock_train();
    SELECT();
    BYTE ty = 0;
    if (send_cmd(CMD0, 0) == 1) {
        Timer1 = 100;
        if (send_cmd(CMD8, 0x1AA) == 1) {
            // Version 2 card: check the echo of the voltage range and pattern.
            BYTE ocr[4];
            for (unsigned n = 0; n < 4; n++) ocr[n] = rcvr_spi();
            if (ocr[2] == 0x01 && ocr[3] == 0xAA) {
                while (Timer1) {
                    if (send_cmd(CMD55, 0) <= 1 && send_cmd(ACMD41, 1UL << 30) == 0) break;
                }
                if (Timer1 && send_cmd(CMD58, 0) == 0) {
                    for (unsigned n = 0; n < 4; n++) ocr[n] = rcvr_spi();
                    ty = (ocr[0] & 0x40) ? (CT_SD1 | CT_SD2) : CT_SD1;
                }
            }
        } else {
            // Version 1 SD card or MMC.
            ty = (send_cmd(CMD55, 0) <= 1 && send_cmd(ACMD41, 0) <= 1) ? CT_SD1 : CT_MMC;
            while (Timer1) {
                if (ty == CT_SD1) {
                    if (send_cmd(CMD55, 0) <= 1 && send_cmd(ACMD41, 0) == 0) break;
                } else {
                    if (send_cmd(CMD1, 0) == 0) break;
                }
            }
            if (!Timer1 || send_cmd(CMD16, 512) != 0) ty = 0;
        }
    }
    CardType = ty;
    DESELECT();
    rcvr_spi();

    if (ty) {
        Stat &= (DSTATUS)~STA_NOINIT;
        set_max_speed();
    } else {
        power_off();
    }
    hw_phase(phase);
    return Stat;
}

DSTATUS disk_status(BYTE drv) {
    if (drv) return STA_NOINIT;
    return Stat;
}

DRESULT disk_read(BYTE drv, BYTE *buff, DWORD sector, UINT count) {
    if (drv || !count) return RES_PARERR;
    if (Stat & STA_NOINIT) return RES_NOTRDY;
    if (!(CardType & CT_BLOCK)) sector *= 512;

    SELECT();
    if (count == 1) {
        if (send_cmd(CMD17, sector) == 0 && rcvr_datablock(buff, 512)) count = 0;
    } else if (send_cmd(CMD18, sector) == 0) {
        do {
            if (!rcvr_datablock(buff, 512)) break;
            buff += 512;
        } while (--count);
        send_cmd12();
    }
    DESELECT();
    rcvr_spi();
    return count ? RES_ERROR : RES_OK;
}

DRESULT disk_write(BYTE drv, const BYTE *buff, DWORD sector, UINT count) {
    if (drv || !count) return RES_PARERR;
    if (Stat & STA_NOINIT) return RES_NOTRDY;
    if (Stat & STA_PROTECT) return RES_WRPRT;
    if (!(CardType & CT_BLOCK)) sector *= 512;

    SELECT();
    if (count == 1) {
        if (send_cmd(CMD24, sector) == 0 && xmit_datablock(buff, TOKEN_WRITE_ONE)) count = 0;
    } else {
        if (CardType & CT_SDC) {
            send_cmd(CMD55, 0);
            send_cmd(ACMD23, count);
        }
        if (send_cmd(CMD25, sector) == 0) {
            do {
                if (!xmit_datablock(buff, TOKEN_WRITE_MULTI)) break;
                buff += 512;
            } while (--count);
            if (!xmit_datablock(nullptr, TOKEN_STOP_TRAN)) count = 1;
        }
    }
    DESELECT();
    rcvr_spi();
    return count ? RES_ERROR : RES_OK;
}

// Sector count from the CSD register (version 1 or 2 layout).
static DWORD csd_sectors(const BYTE *csd) {
    if ((csd[0] >> 6) == 1) {
        const WORD csize = (WORD)(csd[9] + ((WORD)csd[8] << 8) + 1);
        return (DWORD)csize << 10;
    }
    const BYTE n = (BYTE)((csd[5] & 15) + ((csd[10] & 128) >> 7) + ((csd[9] & 3) << 1) + 2);
    const WORD csize = (WORD)((csd[8] >> 6) + ((WORD)csd[7] << 2) + ((WORD)(csd[6] & 3) << 10) + 1);
    return (DWORD)csize << (n - 9);
}

DRESULT disk_ioctl(BYTE drv, BYTE ctrl, void *buff) {
    if (drv) return RES_PARERR;
    BYTE *ptr = (BYTE *)buff;

    if (ctrl == CTRL_POWER) {
        switch (ptr[0]) {
        case 0:
            if (chk_power()) power_off();
            return RES_OK;
        case 1:
            power_on();
            return RES_OK;
        case 2:
            ptr[1] = chk_power();
            return RES_OK;
        default: return RES_PARERR;
        }
    }

    if (Stat & STA_NOINIT) return RES_NOTRDY;

    DRESULT res = RES_ERROR;
    SELECT();
    switch (ctrl) {
    case CTRL_SYNC:
        if (wait_ready() == 0xFF) res = RES_OK;
        break;
    case GET_SECTOR_COUNT: {
        BYTE csd[16];
        if (send_cmd(CMD9, 0) == 0 && rcvr_datablock(csd, 16)) {
            const DWORD sectors = csd_sectors(csd);
            memcpy(buff, &sectors, sizeof sectors);
            res = RES_OK;
        }
        break;
    }
    case GET_SECTOR_SIZE: {
        const WORD size = 512;
        memcpy(buff, &size, sizeof size);
        res = RES_OK;
        break;
    }
    case MMC_GET_CSD:
        if (send_cmd(CMD9, 0) == 0 && rcvr_datablock(ptr, 16)) res = RES_OK;
        break;
    case MMC_GET_CID:
        if (send_cmd(CMD10, 0) == 0 && rcvr_datablock(ptr, 16)) res = RES_OK;
        break;
    case MMC_GET_OCR:
        if (send_cmd(CMD58, 0) == 0) {
            for (unsigned n = 0; n < 4; n++) *ptr++ = rcvr_spi();
            res = RES_OK;
        }
        break;
    default: res = RES_PARERR; break;
    }
    DESELECT();
    rcvr_spi();
    return res;
}

// Runs in the 10 ms tick interrupt: counts the time-outs down to 0.
void disk_timerproc(void) {
    BYTE n = Timer1;
    if (n) Timer1 = --n;
    n = Timer2;
    if (n) Timer2 = --n;
}

DWORD get_fattime(void) {
    struct tm t;
    rtc_gmtime(HibernateRTCGet(), &t);
    return ((DWORD)((t.tm_year + 1900 - 1980) & 0x7F) << 25) | ((DWORD)(t.tm_mon + 1) << 21) |
           ((DWORD)t.tm_mday << 16) | ((DWORD)t.tm_hour << 11) | ((DWORD)t.tm_min << 5) |
           ((DWORD)t.tm_sec >> 1);
}
