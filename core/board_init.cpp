#include "core/board_init.h"

#include "chip/board_pins.h"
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

// Lines with a role (chip/board_pins.h) by name; the spare lines, which have
// none, by port letter and pin numbers.
static constexpr PinMapEntry low(BoardPin p) { return {board_port_index(p), p.mask, PIN_OUT, 0, 0}; }
static constexpr PinMapEntry high(BoardPin p) { return {board_port_index(p), p.mask, PIN_OUT, 1, 0}; }
// A line locked at reset, whose commit is opened first.
static constexpr PinMapEntry unlocked_low(BoardPin p) { return {board_port_index(p), p.mask, PIN_OUT, PIN_UNLOCK, 0}; }
static constexpr PinMapEntry input(BoardPin p) { return {board_port_index(p), p.mask, PIN_IN, 0, 0}; }
static constexpr PinMapEntry uart(BoardFuncPin f) { return {board_port_index(f.pin), f.pin.mask, PIN_UART, 0, f.function}; }
static constexpr PinMapEntry ssi(BoardFuncPin f) { return {board_port_index(f.pin), f.pin.mask, PIN_SSI, 0, f.function}; }
#define PORT_INDEX(port) (uint8_t)((GPIO_PORT##port##_BASE - GPIO_PORTA_BASE) >> 12)
#define OUT_LOW(port, pins) {PORT_INDEX(port), (uint8_t)(pins), PIN_OUT, 0, 0}
#define OUT_HIGH(port, pins) {PORT_INDEX(port), (uint8_t)(pins), PIN_OUT, 1, 0}
#define P(n) GPIO_PIN_##n

// The console, before the configuration record is read.
static constexpr PinMapEntry kConsolePins[] = {
    uart(BOARD_CONSOLE_RX),
    uart(BOARD_CONSOLE_TX),
    high(BOARD_CONSOLE_ENABLE),
};

// Everything else; the housekeeping sensors' lines become analog inputs
// when the on-chip ADC is set up.
static_assert(board_same_port(BOARD_ISO_SPI_CLK.pin, BOARD_ISO_CS), "one write");
static_assert(board_same_port(BOARD_VBAT_MONITOR, BOARD_SENSOR_SUPPLY), "one write");
static constexpr PinMapEntry kBoardPins[] = {
    low(BOARD_ISO_SPI_CLK.pin | BOARD_ISO_CS),
    input(BOARD_ISO_SPI_RX.pin),
    low(BOARD_ISO_SPI_TX.pin),
    low(BOARD_NONISO_START),
    high(BOARD_ISO_START),
    input(BOARD_ISO_DRDY),
    high(BOARD_ISO_RESET),
    low(BOARD_ISO_SUPPLY),
    OUT_LOW(N, P(4)),
    ssi(BOARD_NONISO_SPI_TX),
    ssi(BOARD_NONISO_SPI_RX),
    ssi(BOARD_NONISO_SPI_CLK),
    ssi(BOARD_NONISO_SPI_FSS),
    input(BOARD_NONISO_DRDY),
    high(BOARD_NONISO_RESET),
    low(BOARD_NONISO_START),
    low(BOARD_NONISO_SUPPLY),
    low(BOARD_CTD_PORT.supply),
    low(BOARD_CTD_PORT.shared_supply),
    uart(BOARD_CTD_PORT.rx),
    uart(BOARD_CTD_PORT.tx),
    low(BOARD_OPTODE_PORT.supply),
    uart(BOARD_OPTODE_PORT.rx),
    uart(BOARD_OPTODE_PORT.tx),
    low(BOARD_PUMP),
    low(BOARD_PM5),
    low(BOARD_AUX1_PORT.supply),
    low(BOARD_AUX1_PORT.shared_supply),
    uart(BOARD_AUX1_PORT.rx),
    uart(BOARD_AUX1_PORT.tx),
    uart(BOARD_AUX2_PORT.rx),
    uart(BOARD_AUX2_PORT.tx),
    OUT_LOW(E, P(3)),
    OUT_LOW(P, P(2)),
    OUT_LOW(D, P(6)),
    OUT_LOW(E, P(4) | P(5) | P(6) | P(7)),
    OUT_LOW(H, P(4) | P(5) | P(6) | P(7)),
    OUT_HIGH(B, P(2) | P(3)),
    OUT_LOW(P, P(0) | P(1)),
    OUT_LOW(A, P(6) | P(7)),
    OUT_LOW(B, P(0) | P(1)),
    low(BOARD_HUMIDITY_SENSE.pin),
    low(BOARD_PRESSURE_SENSE.pin),
    unlocked_low(BOARD_BATTERY_SENSE.pin),
    OUT_LOW(G, P(0) | P(1) | P(2) | P(3) | P(6) | P(7)),
    OUT_LOW(J, P(0) | P(1) | P(4) | P(5) | P(6) | P(7)),
    OUT_LOW(K, P(5) | P(6) | P(7)),
    OUT_LOW(L, P(2) | P(3) | P(4) | P(5) | P(6)),
    OUT_LOW(M, P(0) | P(1) | P(2) | P(3)),
    low(BOARD_AUX2_PORT.supply),
    low(BOARD_VBAT_MONITOR | BOARD_SENSOR_SUPPLY),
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
    UARTStdioConfig(BOARD_CONSOLE_UART, 115200, PIOSC_HZ);
    UARTEchoSet(1);

    // Sleeps clock only what they need: each peripheral that ends a sleep
    // enables itself for it (the serial ports, timer 0, a wait's data-ready
    // port or ADC). Deep sleep runs on the PIOSC, the console heard and the
    // hibernation module clocked.
    SysCtlDeepSleepClockSet(SYSCTL_DSLPCLKCFG_PIOSC, 1);
    SysCtlPeripheralDeepSleepEnable(SYSCTL_PERIPH_UART0);
    SysCtlPeripheralSleepEnable(SYSCTL_PERIPH_HIBERNATE);
    SysCtlPeripheralDeepSleepEnable(SYSCTL_PERIPH_HIBERNATE);
    SysCtlPeripheralClockGating(true);
    TimerDelayDeepMs(100);

    // The configuration record, then the console speed it asks for.
    retrieveSysDataVariables();
    if (settings().baud_rate == 9600) UARTStdioConfig(BOARD_CONSOLE_UART, 9600, PIOSC_HZ);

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
    tick_start();
    IntMasterEnable();

    // Wake analysis, SD card volume.
    sleep_handler();
    Init_SDCard();
    report_stored_state_findings();
}
