/*
 * Brings the board from reset to working state in one pass, from clocks and pins through the
 * serial ports to the tick, wake handling and SD card. The order matters: a peripheral must be
 * clocked before its registers are touched, and the console runs at a fixed speed before the
 * configuration record is read, because that record can change the speed. The waits written out
 * here count loops or clocks, since the system tick starts only near the end.
 */
#include "core/Init.h"

#include "chip/chip.h"
#include "chip/hw.h"
#include "console/uartstdio.h"
#include "core/Sleep.h"
#include "frontend/Aux1.h"
#include "frontend/Aux2.h"
#include "frontend/Optode.h"
#include "frontend/Pelorin.h"
#include "sampling/System.h"
#include "sampling/sysdata.h"
#include "storage/SDCard.h"

// The pin becomes an output first, because GPIOPinWrite has no effect on an input.
static void out_low(uint32_t port, uint8_t pins) {
    GPIOPinTypeGPIOOutput(port, pins);
    GPIOPinWrite(port, pins, 0);
}
static void out_high(uint32_t port, uint8_t pins) {
    GPIOPinTypeGPIOOutput(port, pins);
    // GPIOPinWrite changes only the pins in its mask, so 0xFF raises those and leaves their
    // neighbours alone.
    GPIOPinWrite(port, pins, 0xFF);
}

// The GPIO port must already be clocked. The first two calls choose the UART signal for each pin;
// the last hands the pins over to the peripheral.
static void uart_pins(uint32_t port, uint32_t rx_cfg, uint32_t tx_cfg, uint8_t pins) {
    GPIOPinConfigure(rx_cfg);
    GPIOPinConfigure(tx_cfg);
    GPIOPinTypeUART(port, pins);
}

static const uint32_t kGpioPorts[] = {
    SYSCTL_PERIPH_GPIOA, SYSCTL_PERIPH_GPIOB, SYSCTL_PERIPH_GPIOC, SYSCTL_PERIPH_GPIOD, SYSCTL_PERIPH_GPIOE,
    SYSCTL_PERIPH_GPIOF, SYSCTL_PERIPH_GPIOG, SYSCTL_PERIPH_GPIOH, SYSCTL_PERIPH_GPIOJ, SYSCTL_PERIPH_GPIOK,
    SYSCTL_PERIPH_GPIOL, SYSCTL_PERIPH_GPIOM, SYSCTL_PERIPH_GPION, SYSCTL_PERIPH_GPIOP,
};

void Init(void) {
    // 1-2: FPU with lazy stacking; 50 MHz from the PLL and the 16 MHz crystal.
    FPUEnable();
    // On an interrupt, room for the floating-point registers is reserved, but they are saved only
    // if the handler uses the FPU.
    FPULazyStackingEnable();
    // The divider works on the PLL's 200 MHz: 200 / 4 = 50 MHz.
    SysCtlClockSet(SYSCTL_SYSDIV_4 | SYSCTL_USE_PLL | SYSCTL_XTAL_16MHZ | SYSCTL_OSC_MAIN);

    // 3: every GPIO port (on the high-performance bus) and the console UART.
    hw_write(SYSCTL_BASE + SYSCTL_GPIOHBCTL, 0x7FFF);
    for (uint32_t p : kGpioPorts) SysCtlPeripheralEnable(p);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_UART0);
    // Access to a port that is not ready causes a bus fault, so each is polled before the first
    // pin is set. The poll limit keeps a port that never answers from hanging the start.
    for (uint32_t p : kGpioPorts)
        for (uint32_t n = 0; n < HW_POLL_LIMIT && !SysCtlPeripheralReady(p); n++) hw_idle();

    // 4-7: console at 115200 from the 16 MHz internal oscillator, enables high, echo on.
    uart_pins(GPIO_PORTA_BASE, GPIO_PA0_U0RX, GPIO_PA1_U0TX, GPIO_PIN_0 | GPIO_PIN_1);
    UARTStdioConfig(0, 115200, PIOSC_HZ);
    out_high(GPIO_PORTL_BASE, GPIO_PIN_0 | GPIO_PIN_1);
    UARTEchoSet(1);
    // A busy loop of about 100 ms, which needs no tick.
    SysCtlDelay(100 * SYSCTL_DELAY_PER_MS);

    // 8-9: configuration record, then the console speed it asks for.
    retrieveSysDataVariables();
    // Any other stored value leaves 115200 in force. Configuring again empties both rings, so
    // console text still queued at this point is lost.
    if (sys_data.baud_rate == 9600) UARTStdioConfig(0, 9600, PIOSC_HZ);

    // 10: pins and power switches; the non-isolated converter's SPI port.
    out_low(GPIO_PORTH_BASE, GPIO_PIN_0 | GPIO_PIN_1);
    GPIOPinTypeGPIOInput(GPIO_PORTH_BASE, GPIO_PIN_2);
    out_low(GPIO_PORTH_BASE, GPIO_PIN_3);
    out_low(GPIO_PORTN_BASE, GPIO_PIN_7);
    out_high(GPIO_PORTN_BASE, GPIO_PIN_6);
    GPIOPinTypeGPIOInput(GPIO_PORTN_BASE, GPIO_PIN_3);
    out_high(GPIO_PORTN_BASE, GPIO_PIN_5);
    out_low(GPIO_PORTK_BASE, GPIO_PIN_2);
    out_low(GPIO_PORTN_BASE, GPIO_PIN_4);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_SSI1);
    GPIOPinConfigure(GPIO_PF1_SSI1TX);
    GPIOPinConfigure(GPIO_PD2_SSI1RX);
    GPIOPinConfigure(GPIO_PF2_SSI1CLK);
    GPIOPinConfigure(GPIO_PF3_SSI1FSS);
    GPIOPinTypeSSI(GPIO_PORTF_BASE, GPIO_PIN_1 | GPIO_PIN_2 | GPIO_PIN_3);
    GPIOPinTypeSSI(GPIO_PORTD_BASE, GPIO_PIN_2);
    // Mode 1: the clock idles low and data is sampled on its falling edge; 8-bit frames at 1 MHz.
    // The settings go in before the port is enabled.
    SSIConfigSetExpClk(SSI1_BASE, SysCtlClockGet(), SSI_FRF_MOTO_MODE_1, SSI_MODE_MASTER, 1000000, 8);
    SSIEnable(SSI1_BASE);
    GPIOPinTypeGPIOInput(GPIO_PORTF_BASE, GPIO_PIN_5);
    out_high(GPIO_PORTF_BASE, GPIO_PIN_6);
    out_low(GPIO_PORTN_BASE, GPIO_PIN_7);
    out_low(GPIO_PORTM_BASE, GPIO_PIN_4);
    out_low(GPIO_PORTD_BASE, GPIO_PIN_0);
    out_low(GPIO_PORTK_BASE, GPIO_PIN_3);

    // 11: instrument ports at 9600 baud, with the remaining switches between them.
    SysCtlPeripheralEnable(SYSCTL_PERIPH_UART4);
    uart_pins(GPIO_PORTC_BASE, GPIO_PC4_U4RX, GPIO_PC5_U4TX, GPIO_PIN_4 | GPIO_PIN_5);
    Pelorin_UARTConfig(4, 9600, PIOSC_HZ);
    // Without echo, replies are not sent back out, and bytes are stored as they come, with no
    // backspace or line-end handling.
    Pelorin_UARTEchoSet(0);
    out_low(GPIO_PORTD_BASE, GPIO_PIN_1);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_UART3);
    uart_pins(GPIO_PORTC_BASE, GPIO_PC6_U3RX, GPIO_PC7_U3TX, GPIO_PIN_6 | GPIO_PIN_7);
    Optode_UARTConfig(3, 9600, PIOSC_HZ);
    Optode_UARTEchoSet(0);
    out_low(GPIO_PORTD_BASE, GPIO_PIN_3);
    out_low(GPIO_PORTM_BASE, GPIO_PIN_5);
    out_low(GPIO_PORTD_BASE, GPIO_PIN_4);
    out_low(GPIO_PORTK_BASE, GPIO_PIN_4);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_UART2);
    uart_pins(GPIO_PORTG_BASE, GPIO_PG4_U2RX, GPIO_PG5_U2TX, GPIO_PIN_4 | GPIO_PIN_5);
    AUX1_UARTConfig(2, 9600, PIOSC_HZ);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_UART5);
    uart_pins(GPIO_PORTJ_BASE, GPIO_PJ2_U5RX, GPIO_PJ3_U5TX, GPIO_PIN_2 | GPIO_PIN_3);
    AUX2_UARTConfig(5, 9600, PIOSC_HZ);
    out_low(GPIO_PORTE_BASE, GPIO_PIN_3);
    out_low(GPIO_PORTP_BASE, GPIO_PIN_2);
    out_low(GPIO_PORTD_BASE, GPIO_PIN_6);
    out_low(GPIO_PORTE_BASE, GPIO_PIN_4 | GPIO_PIN_5 | GPIO_PIN_6 | GPIO_PIN_7);
    out_low(GPIO_PORTH_BASE, GPIO_PIN_4 | GPIO_PIN_5 | GPIO_PIN_6 | GPIO_PIN_7);
    out_high(GPIO_PORTB_BASE, GPIO_PIN_2 | GPIO_PIN_3);
    out_low(GPIO_PORTP_BASE, GPIO_PIN_0 | GPIO_PIN_1);
    out_low(GPIO_PORTA_BASE, GPIO_PIN_6 | GPIO_PIN_7);
    out_low(GPIO_PORTB_BASE, GPIO_PIN_0 | GPIO_PIN_1);
    out_low(GPIO_PORTB_BASE, GPIO_PIN_4);
    out_low(GPIO_PORTD_BASE, GPIO_PIN_5 | GPIO_PIN_7);
    // Masks like this one must leave out pins that already have a function: G4 and G5 here, and J2
    // and J3 in the next line, belong to UARTs and would stop working as plain outputs.
    out_low(GPIO_PORTG_BASE, GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_2 | GPIO_PIN_3 | GPIO_PIN_6 | GPIO_PIN_7);
    out_low(GPIO_PORTJ_BASE, GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_4 | GPIO_PIN_5 | GPIO_PIN_6 | GPIO_PIN_7);
    // PC0 to PC3 are the JTAG and SWD pins and appear in none of these calls; as outputs they
    // would shut out a debugger.
    out_low(GPIO_PORTK_BASE, GPIO_PIN_5 | GPIO_PIN_6 | GPIO_PIN_7);
    out_low(GPIO_PORTL_BASE, GPIO_PIN_2 | GPIO_PIN_3 | GPIO_PIN_4 | GPIO_PIN_5 | GPIO_PIN_6);
    out_low(GPIO_PORTM_BASE, GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_2 | GPIO_PIN_3);
    out_low(GPIO_PORTL_BASE, GPIO_PIN_7);
    out_low(GPIO_PORTM_BASE, GPIO_PIN_6 | GPIO_PIN_7);
    out_low(GPIO_PORTN_BASE, GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_2);

    // 12: on-chip ADC clocked, reset and ready.
    SysCtlPeripheralEnable(SYSCTL_PERIPH_ADC0);
    // Gives the ADC the few clocks it needs after being switched on before it is accessed.
    SysCtlDelay(3);
    SysCtlPeripheralReset(SYSCTL_PERIPH_ADC0);
    for (uint32_t n = 0; n < HW_POLL_LIMIT && !SysCtlPeripheralReady(SYSCTL_PERIPH_ADC0); n++) hw_idle();

    // 13: 10 ms system tick.
    SysTickPeriodSet(SysCtlClockGet() / 100);
    // 50,000,000 / 100 gives 500,000 clocks per tick, which fits SysTick's 24-bit counter. The
    // period is set before counting starts.
    SysTickEnable();
    SysTickIntEnable();
    IntMasterEnable();

    // 14-15: wake analysis, SD card volume.
    sleep_handler();
    Init_SDCard();
}
