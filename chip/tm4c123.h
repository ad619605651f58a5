// TM4C123GH6PGE register addresses and bit fields (from the data sheet),
// shared by the chip layer and the simulated board's peripheral models.
#pragma once
#include <stdint.h>

// ---- System control ---------------------------------------------------
enum : uint32_t {
    SYSCTL_BASE = 0x400FE000u,
    SYSCTL_RIS = 0x050, SYSCTL_MISC = 0x058, SYSCTL_RCC = 0x060, SYSCTL_GPIOHBCTL = 0x06C, SYSCTL_RCC2 = 0x070,
    SYSCTL_DSLPCLKCFG = 0x144,  // the system clock in deep sleep
    SYSCTL_PP_BASE = 0x300,    // PPxxx peripheral-present registers
    SYSCTL_SR_BASE = 0x500,    // SRxxx software reset registers
    SYSCTL_RCGC_BASE = 0x600,  // RCGCxxx run-mode clock gating registers
    SYSCTL_SCGC_BASE = 0x700,  // SCGCxxx sleep-mode clock gating registers
    SYSCTL_DCGC_BASE = 0x800,  // DCGCxxx deep-sleep-mode clock gating registers
    SYSCTL_PR_BASE = 0xA00,    // PRxxx peripheral-ready registers
    SYSCTL_RIS_PLLLRIS = 1u << 6,
    SYSCTL_RIS_MOSCPUPRIS = 1u << 8,  // the main oscillator has powered up
    SYSCTL_RCC_MOSCDIS = 1u << 0,
    SYSCTL_RCC_OSCSRC_M = 3u << 4,
    SYSCTL_RCC_XTAL_M = 0x1Fu << 6,
    SYSCTL_RCC_BYPASS = 1u << 11,
    SYSCTL_RCC_PWRDN = 1u << 13,
    SYSCTL_RCC_USESYSDIV = 1u << 22,
    SYSCTL_RCC_SYSDIV_M = 0xFu << 23,
    SYSCTL_RCC_SYSDIV_S = 23,
    // Set: in sleep and deep sleep the SCGC and DCGC registers gate the
    // peripherals' clocks; clear: RCGC does in every mode.
    SYSCTL_RCC_ACG = 1u << 27,
    // RCC2 overrides RCC's clock fields while USERCC2 is set.
    SYSCTL_RCC2_OSCSRC2_M = 7u << 4,
    SYSCTL_RCC2_BYPASS2 = 1u << 11,
    SYSCTL_RCC2_PWRDN2 = 1u << 13,
    SYSCTL_RCC2_SYSDIV2LSB = 1u << 22,
    SYSCTL_RCC2_SYSDIV2_M = 0x3Fu << 23,
    SYSCTL_RCC2_SYSDIV2_S = 23,
    SYSCTL_RCC2_DIV400 = 1u << 30,
    SYSCTL_RCC2_USERCC2 = 1u << 31,
    // DSLPCLKCFG: the oscillator that clocks the system in deep sleep, and
    // the divisor applied to it (the field plus one); the PLL and, when it
    // is not that oscillator, the main oscillator stop.
    SYSCTL_DSLPCLKCFG_DSDIVORIDE_M = 0x3Fu << 23,
    SYSCTL_DSLPCLKCFG_DSDIVORIDE_S = 23,
    SYSCTL_DSLPCLKCFG_DSOSCSRC_M = 7u << 4,
    SYSCTL_DSLPCLKCFG_MOSC = 0u << 4, SYSCTL_DSLPCLKCFG_PIOSC = 1u << 4,
    SYSCTL_DSLPCLKCFG_LFIOSC = 3u << 4, SYSCTL_DSLPCLKCFG_32KHZ = 7u << 4,
    SYSCTL_DSLPCLKCFG_PIOSCPD = 1u << 1,  // the PIOSC stops in deep sleep unless something uses it
    // GPIOHBCTL: one bit per port with a legacy bus aperture, A to H and J;
    // ports K to P are on the high-performance bus only.
    SYSCTL_GPIOHBCTL_PORTS = 0x1FF,
};
// Index of a peripheral class in the PP/SR/RCGC/PR register groups.
enum : uint32_t {
    SYSCTL_CLASS_WD = 0, SYSCTL_CLASS_TIMER = 1, SYSCTL_CLASS_GPIO = 2, SYSCTL_CLASS_DMA = 3,
    SYSCTL_CLASS_HIB = 5, SYSCTL_CLASS_UART = 6, SYSCTL_CLASS_SSI = 7, SYSCTL_CLASS_I2C = 8,
    SYSCTL_CLASS_ADC = 14, SYSCTL_CLASS_EEPROM = 22,
};

// ---- GPIO (advanced high-performance bus apertures) ---------------------
enum : uint32_t {
    GPIO_PORTA_BASE = 0x40058000u, GPIO_PORTB_BASE = 0x40059000u, GPIO_PORTC_BASE = 0x4005A000u,
    GPIO_PORTD_BASE = 0x4005B000u, GPIO_PORTE_BASE = 0x4005C000u, GPIO_PORTF_BASE = 0x4005D000u,
    GPIO_PORTG_BASE = 0x4005E000u, GPIO_PORTH_BASE = 0x4005F000u, GPIO_PORTJ_BASE = 0x40060000u,
    GPIO_PORTK_BASE = 0x40061000u, GPIO_PORTL_BASE = 0x40062000u, GPIO_PORTM_BASE = 0x40063000u,
    GPIO_PORTN_BASE = 0x40064000u, GPIO_PORTP_BASE = 0x40065000u,
    GPIO_PORT_SPAN = 0x1000,
    GPIO_O_DATA = 0x000,  // address bits 9:2 mask the access
    GPIO_O_DIR = 0x400, GPIO_O_IS = 0x404, GPIO_O_IBE = 0x408, GPIO_O_IEV = 0x40C,
    GPIO_O_IM = 0x410, GPIO_O_RIS = 0x414, GPIO_O_MIS = 0x418, GPIO_O_ICR = 0x41C,
    GPIO_O_AFSEL = 0x420, GPIO_O_DR2R = 0x500, GPIO_O_DR4R = 0x504, GPIO_O_DR8R = 0x508,
    GPIO_O_ODR = 0x50C, GPIO_O_PUR = 0x510, GPIO_O_PDR = 0x514, GPIO_O_SLR = 0x518,
    GPIO_O_DEN = 0x51C, GPIO_O_LOCK = 0x520, GPIO_O_CR = 0x524, GPIO_O_AMSEL = 0x528,
    GPIO_O_PCTL = 0x52C,
    GPIO_LOCK_KEY = 0x4C4F434Bu,
};

// ---- UART ---------------------------------------------------------------
enum : uint32_t {
    UART0_BASE = 0x4000C000u, UART1_BASE = 0x4000D000u, UART2_BASE = 0x4000E000u,
    UART3_BASE = 0x4000F000u, UART4_BASE = 0x40010000u, UART5_BASE = 0x40011000u,
    UART6_BASE = 0x40012000u, UART7_BASE = 0x40013000u,
    UART_O_DR = 0x000, UART_O_RSR = 0x004, UART_O_FR = 0x018, UART_O_IBRD = 0x024,
    UART_O_FBRD = 0x028, UART_O_LCRH = 0x02C, UART_O_CTL = 0x030, UART_O_IFLS = 0x034,
    UART_O_IM = 0x038, UART_O_RIS = 0x03C, UART_O_MIS = 0x040, UART_O_ICR = 0x044,
    UART_O_CC = 0xFC8,
    UART_FR_BUSY = 1u << 3, UART_FR_RXFE = 1u << 4, UART_FR_TXFF = 1u << 5,
    UART_FR_RXFF = 1u << 6, UART_FR_TXFE = 1u << 7,
    UART_LCRH_FEN = 1u << 4, UART_LCRH_WLEN_8 = 3u << 5,
    UART_CTL_UARTEN = 1u << 0, UART_CTL_TXE = 1u << 8, UART_CTL_RXE = 1u << 9,
    UART_INT_RX = 1u << 4, UART_INT_TX = 1u << 5, UART_INT_RT = 1u << 6,
    UART_CC_SYSCLK = 0, UART_CC_PIOSC = 5,
};

// ---- SSI ----------------------------------------------------------------
enum : uint32_t {
    SSI0_BASE = 0x40008000u, SSI1_BASE = 0x40009000u, SSI2_BASE = 0x4000A000u, SSI3_BASE = 0x4000B000u,
    SSI_O_CR0 = 0x000, SSI_O_CR1 = 0x004, SSI_O_DR = 0x008, SSI_O_SR = 0x00C, SSI_O_CPSR = 0x010,
    SSI_O_IM = 0x014, SSI_O_RIS = 0x018, SSI_O_MIS = 0x01C, SSI_O_ICR = 0x020, SSI_O_CC = 0xFC8,
    SSI_CR0_SPO = 1u << 6, SSI_CR0_SPH = 1u << 7, SSI_CR0_SCR_S = 8,
    SSI_CR1_SSE = 1u << 1, SSI_CR1_MS = 1u << 2,
    SSI_SR_TFE = 1u << 0, SSI_SR_TNF = 1u << 1, SSI_SR_RNE = 1u << 2, SSI_SR_RFF = 1u << 3,
    SSI_SR_BSY = 1u << 4,
};

// ---- ADC ----------------------------------------------------------------
enum : uint32_t {
    ADC0_BASE = 0x40038000u, ADC1_BASE = 0x40039000u,
    ADC_O_ACTSS = 0x000, ADC_O_RIS = 0x004, ADC_O_IM = 0x008, ADC_O_ISC = 0x00C,
    ADC_O_EMUX = 0x014, ADC_O_SSPRI = 0x020, ADC_O_PSSI = 0x028, ADC_O_SAC = 0x030,
    ADC_O_SSMUX0 = 0x040, ADC_O_SSCTL0 = 0x044, ADC_O_SSFIFO0 = 0x048, ADC_O_SSFSTAT0 = 0x04C,
    ADC_O_SSEMUX0 = 0x058,  // extended input select: adds 16 to a step's input
    ADC_SS_STRIDE = 0x20,  // sequencer register blocks repeat every 0x20 bytes
    ADC_SSFSTAT_TPTR_M = 0xF, ADC_SSFSTAT_HPTR_M = 0xF0, ADC_SSFSTAT_HPTR_S = 4,
    ADC_SSFSTAT_EMPTY = 1u << 8, ADC_SSFSTAT_FULL = 1u << 12,
    ADC_SSCTL_END = 0x2, ADC_SSCTL_IE = 0x4, ADC_SSCTL_TS = 0x8, ADC_SSCTL_D = 0x1,
};

// ---- Hibernation module ----------------------------------------------------
enum : uint32_t {
    HIB_BASE = 0x400FC000u,
    HIB_O_RTCC = 0x000, HIB_O_RTCM0 = 0x004, HIB_O_RTCLD = 0x00C, HIB_O_CTL = 0x010,
    HIB_O_IM = 0x014, HIB_O_RIS = 0x018, HIB_O_MIS = 0x01C, HIB_O_IC = 0x020,
    HIB_O_RTCT = 0x024, HIB_O_RTCSS = 0x028, HIB_O_DATA = 0x030,
    HIB_CTL_RTCEN = 1u << 0, HIB_CTL_HIBREQ = 1u << 1, HIB_CTL_RTCWEN = 1u << 3,
    HIB_CTL_PINWEN = 1u << 4, HIB_CTL_CLK32EN = 1u << 6,
    HIB_CTL_VABORT = 1u << 7, HIB_CTL_VDD3ON = 1u << 8, HIB_CTL_OSCBYP = 1u << 16,
    HIB_CTL_OSCDRV = 1u << 17, HIB_CTL_WRC = 1u << 31,
    HIB_INT_RTCALT0 = 0x01, HIB_INT_LOWBAT = 0x04, HIB_INT_PIN = 0x08, HIB_INT_WC = 0x10,
};

// ---- General-purpose timer 0 (16/32-bit; timer A alone as one 32-bit timer) ----
enum : uint32_t {
    TIMER0_BASE = 0x40030000u,
    TIMER_O_CFG = 0x000, TIMER_O_TAMR = 0x004, TIMER_O_CTL = 0x00C, TIMER_O_IMR = 0x018,
    TIMER_O_RIS = 0x01C, TIMER_O_MIS = 0x020, TIMER_O_ICR = 0x024, TIMER_O_TAILR = 0x028,
    TIMER_O_TAV = 0x050, TIMER_O_CC = 0xFC8,
    TIMER_CFG_32_BIT = 0x0, TIMER_TAMR_ONE_SHOT = 0x1, TIMER_TAMR_PERIODIC = 0x2, TIMER_TAMR_M = 0x3,
    TIMER_CTL_TAEN = 1u << 0, TIMER_INT_TATO = 1u << 0,
    TIMER_CC_ALTCLK = 1u << 0,  // counts the PIOSC instead of the system clock
};

// ---- EEPROM ---------------------------------------------------------------
enum : uint32_t {
    EEPROM_BASE = 0x400AF000u,
    EEPROM_O_SIZE = 0x000, EEPROM_O_BLOCK = 0x004, EEPROM_O_OFFSET = 0x008,
    EEPROM_O_RDWR = 0x010, EEPROM_O_RDWRINC = 0x014, EEPROM_O_DONE = 0x018,
    EEPROM_O_SUPP = 0x01C,
    EEPROM_DONE_WORKING = 1u << 0, EEPROM_DONE_NOPERM = 1u << 4,
    EEPROM_SUPP_ERETRY = 1u << 2, EEPROM_SUPP_PRETRY = 1u << 3,
    EEPROM_BYTES = 2048, EEPROM_BLOCK_WORDS = 16,
};

// ---- Core peripherals -------------------------------------------------------
enum : uint32_t {
    NVIC_ST_CTRL = 0xE000E010u, NVIC_ST_RELOAD = 0xE000E014u, NVIC_ST_CURRENT = 0xE000E018u,
    NVIC_ST_CTRL_ENABLE = 1u << 0, NVIC_ST_CTRL_INTEN = 1u << 1, NVIC_ST_CTRL_CLK_SRC = 1u << 2,
    NVIC_ST_CTRL_COUNT = 1u << 16,
    NVIC_EN0 = 0xE000E100u, NVIC_DIS0 = 0xE000E180u,
    NVIC_PEND0 = 0xE000E200u, NVIC_UNPEND0 = 0xE000E280u,
    NVIC_INT_CTRL = 0xE000ED04u,  // ICSR: the system tick's pending state
    NVIC_INT_CTRL_PENDSTSET = 1u << 26, NVIC_INT_CTRL_PENDSTCLR = 1u << 25,
    NVIC_SYS_CTRL = 0xE000ED10u,
    NVIC_SYS_CTRL_SLEEPDEEP = 1u << 2, NVIC_SYS_CTRL_SEVONPEND = 1u << 4,
    NVIC_CPAC = 0xE000ED88u, NVIC_FPCC = 0xE000EF34u,
    NVIC_FPCC_ASPEN = 1u << 31, NVIC_FPCC_LSPEN = 1u << 30,
};

// Vector numbers of the exceptions and interrupts the firmware uses.
enum : uint32_t {
    FAULT_SYSTICK = 15,
    INT_UART0 = 21, INT_UART1 = 22, INT_SSI0 = 23, INT_ADC0SS0 = 30, INT_UART2 = 49,
    INT_SSI1 = 50, INT_HIBERNATE = 59, INT_SSI2 = 73, INT_SSI3 = 74, INT_UART3 = 75, INT_UART4 = 76,
    INT_UART5 = 77, INT_UART6 = 78, INT_UART7 = 79,
    INT_TIMER0A = 35,
    // GPIO ports A to E, F to H, J to L, M and N, P (summary).
    INT_GPIOA = 16, INT_GPIOF = 46, INT_GPIOJ = 70, INT_GPIOM = 88, INT_GPIOP = 132,
    NUM_VECTORS = 155,
};
