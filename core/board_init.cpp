#include "core/board_init.h"

#include "chip/chip.h"
#include "chip/hw.h"
#include "console/uartstdio.h"
#include "core/hibernation.h"
#include "frontend/instrument_port.h"
#include "base/tick.h"
#include "sampling/config_store.h"
#include "base/sysdata.h"
#include "storage/sd_card.h"
#include "storage/diskio.h"

// The board's pin map, in the order start-up applies it. Every supply switch
// starts off; the spare pins are driven low.
enum PinMode : uint8_t { PIN_OUT, PIN_IN, PIN_SSI, PIN_UART };
struct PinMapEntry {
    uint8_t port;      // 0 for port A, 1 for B, ... (the ports lie 4 KB apart)
    uint8_t pins;
    uint8_t mode;      // PinMode
    uint8_t level;     // outputs: 0 low, 1 high; PIN_UNLOCK: a pin locked at reset
                       // (PC0-PC3, PD7, PF0) whose commit must be opened first
    uint32_t function; // SSI and UART pins: the pin's function selection
};
enum { PIN_UNLOCK = 2 };

#define PORT_INDEX(port) (uint8_t)((GPIO_PORT##port##_BASE - GPIO_PORTA_BASE) >> 12)
#define OUT_LOW(port, pins) {PORT_INDEX(port), (uint8_t)(pins), PIN_OUT, 0, 0}
#define OUT_HIGH(port, pins) {PORT_INDEX(port), (uint8_t)(pins), PIN_OUT, 1, 0}
#define INPUT(port, pins) {PORT_INDEX(port), (uint8_t)(pins), PIN_IN, 0, 0}
#define FUNC(mode, port, pin, fn) {PORT_INDEX(port), GPIO_PIN_##pin, mode, 0, fn}
#define P(n) GPIO_PIN_##n

// The console, before the configuration record is read.
static const PinMapEntry kConsolePins[] = {
    FUNC(PIN_UART, A, 0, GPIO_PA0_U0RX),  // console receive
    FUNC(PIN_UART, A, 1, GPIO_PA1_U0TX),  // console transmit
    OUT_HIGH(L, P(0) | P(1)),             // console enable lines
};

// Everything else. Roles: PH0-PH3 isolated converter SPI when it is open;
// PN6 START, PN3 data ready, PN5 RESET of the isolated converter; PK2
// isolated supply; PF1-PF3/PD2 SSI1, PF5 data ready, PF6 RESET, PN7 START,
// PM4 supply of the non-isolated converter; PD0 CTD, PK3 CTD and optode,
// PD1 optode, PD3 pump, PM5 non-isolated test switch, PD4 AUX1, PK4 AUX1 and
// AUX2, PL7 AUX2 supplies; PM6 battery monitor, PM7 housekeeping switch;
// PB4, PD5, PD7 later analog inputs.
static const PinMapEntry kBoardPins[] = {
    OUT_LOW(H, P(0) | P(1)),
    INPUT(H, P(2)),
    OUT_LOW(H, P(3)),
    OUT_LOW(N, P(7)),
    OUT_HIGH(N, P(6)),
    INPUT(N, P(3)),
    OUT_HIGH(N, P(5)),
    OUT_LOW(K, P(2)),
    OUT_LOW(N, P(4)),
    FUNC(PIN_SSI, F, 1, GPIO_PF1_SSI1TX),
    FUNC(PIN_SSI, D, 2, GPIO_PD2_SSI1RX),
    FUNC(PIN_SSI, F, 2, GPIO_PF2_SSI1CLK),
    FUNC(PIN_SSI, F, 3, GPIO_PF3_SSI1FSS),
    INPUT(F, P(5)),
    OUT_HIGH(F, P(6)),
    OUT_LOW(N, P(7)),
    OUT_LOW(M, P(4)),
    OUT_LOW(D, P(0)),
    OUT_LOW(K, P(3)),
    FUNC(PIN_UART, C, 4, GPIO_PC4_U4RX),
    FUNC(PIN_UART, C, 5, GPIO_PC5_U4TX),
    OUT_LOW(D, P(1)),
    FUNC(PIN_UART, C, 6, GPIO_PC6_U3RX),
    FUNC(PIN_UART, C, 7, GPIO_PC7_U3TX),
    OUT_LOW(D, P(3)),
    OUT_LOW(M, P(5)),
    OUT_LOW(D, P(4)),
    OUT_LOW(K, P(4)),
    FUNC(PIN_UART, G, 4, GPIO_PG4_U2RX),
    FUNC(PIN_UART, G, 5, GPIO_PG5_U2TX),
    FUNC(PIN_UART, J, 2, GPIO_PJ2_U5RX),
    FUNC(PIN_UART, J, 3, GPIO_PJ3_U5TX),
    OUT_LOW(E, P(3)),
    OUT_LOW(P, P(2)),
    OUT_LOW(D, P(6)),
    OUT_LOW(E, P(4) | P(5) | P(6) | P(7)),
    OUT_LOW(H, P(4) | P(5) | P(6) | P(7)),
    OUT_HIGH(B, P(2) | P(3)),
    OUT_LOW(P, P(0) | P(1)),
    OUT_LOW(A, P(6) | P(7)),
    OUT_LOW(B, P(0) | P(1)),
    OUT_LOW(B, P(4)),
    OUT_LOW(D, P(5)),
    {PORT_INDEX(D), GPIO_PIN_7, PIN_OUT, PIN_UNLOCK, 0},
    OUT_LOW(G, P(0) | P(1) | P(2) | P(3) | P(6) | P(7)),
    OUT_LOW(J, P(0) | P(1) | P(4) | P(5) | P(6) | P(7)),
    OUT_LOW(K, P(5) | P(6) | P(7)),
    OUT_LOW(L, P(2) | P(3) | P(4) | P(5) | P(6)),
    OUT_LOW(M, P(0) | P(1) | P(2) | P(3)),
    OUT_LOW(L, P(7)),
    OUT_LOW(M, P(6) | P(7)),
    OUT_LOW(N, P(0) | P(1) | P(2)),
};

template <unsigned N>
static void apply_pin_map(const PinMapEntry (&map)[N]) {
    for (const PinMapEntry &e : map) {
        const uint32_t port = GPIO_PORTA_BASE + ((uint32_t)e.port << 12);
        if (e.level == PIN_UNLOCK) GPIOPinUnlock(port, e.pins);
        switch (e.mode) {
        case PIN_OUT:
            GPIOPinTypeGPIOOutput(port, e.pins);
            GPIOPinWrite(port, e.pins, e.level == 1 ? 0xFF : 0);
            break;
        case PIN_IN: GPIOPinTypeGPIOInput(port, e.pins); break;
        case PIN_SSI:
            GPIOPinConfigure(e.function);
            GPIOPinTypeSSI(port, e.pins);
            break;
        case PIN_UART:
            GPIOPinConfigure(e.function);
            GPIOPinTypeUART(port, e.pins);
            break;
        }
    }
}

static const uint32_t kGpioPorts[] = {
    SYSCTL_PERIPH_GPIOA, SYSCTL_PERIPH_GPIOB, SYSCTL_PERIPH_GPIOC, SYSCTL_PERIPH_GPIOD, SYSCTL_PERIPH_GPIOE,
    SYSCTL_PERIPH_GPIOF, SYSCTL_PERIPH_GPIOG, SYSCTL_PERIPH_GPIOH, SYSCTL_PERIPH_GPIOJ, SYSCTL_PERIPH_GPIOK,
    SYSCTL_PERIPH_GPIOL, SYSCTL_PERIPH_GPIOM, SYSCTL_PERIPH_GPION, SYSCTL_PERIPH_GPIOP,
};

void Init(void) {
    // FPU with lazy stacking; 50 MHz from the PLL and the 16 MHz crystal.
    FPUEnable();
    FPULazyStackingEnable();
    SysCtlClockSet(SYSCTL_SYSDIV_4 | SYSCTL_USE_PLL | SYSCTL_XTAL_16MHZ | SYSCTL_OSC_MAIN);

    // Every GPIO port, on the high-performance bus, and the console UART.
    SysCtlGPIOAHBEnableAll();
    for (uint32_t p : kGpioPorts) SysCtlPeripheralEnable(p);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_UART0);
    for (uint32_t p : kGpioPorts) SysCtlPeripheralReadyWait(p);

    // Console at 115200 from the 16 MHz internal oscillator, echo on.
    apply_pin_map(kConsolePins);
    UARTStdioConfig(0, 115200, PIOSC_HZ);
    UARTEchoSet(1);
    TimerDelayMs(100);

    // The configuration record, then the console speed it asks for.
    retrieveSysDataVariables();
    if (sys_data.baud_rate == 9600) UARTStdioConfig(0, 9600, PIOSC_HZ);

    // Pins and power switches; the non-isolated converter's SPI port; the
    // instrument ports at 9600 baud.
    SysCtlPeripheralEnable(SYSCTL_PERIPH_SSI1);
    instrument_ports_enable();
    apply_pin_map(kBoardPins);
    SSIConfigSetExpClk(SSI1_BASE, SysCtlClockGet(), SSI_FRF_MOTO_MODE_1, SSI_MODE_MASTER, 1000000, 8);
    SSIEnable(SSI1_BASE);
    instrument_ports_config();

    // On-chip ADC clocked, reset and ready.
    SysCtlPeripheralEnable(SYSCTL_PERIPH_ADC0);
    SysCtlDelay(3);
    SysCtlPeripheralReset(SYSCTL_PERIPH_ADC0);
    SysCtlPeripheralReadyWait(SYSCTL_PERIPH_ADC0);

    // 10 ms system tick; it also runs the card driver's time-outs.
    tick_set_service(disk_timerproc);
    SysTickPeriodSet(SysCtlClockGet() / 100);
    SysTickEnable();
    SysTickIntEnable();
    IntMasterEnable();

    // Wake analysis, SD card volume.
    sleep_handler();
    Init_SDCard();
}
