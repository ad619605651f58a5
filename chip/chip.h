// Chip operations the firmware calls: our own register-level implementation
// for the TM4C123GH6PGE, over the access primitive of hw.h.
#pragma once
#include <stdint.h>
#include "chip/tm4c123.h"

// ---- System control ---------------------------------------------------------
// A peripheral is named by its class (index of its PP/SR/RCGC/PR register) and
// its instance bit.
#define SYSCTL_PERIPH(cls, inst) (((uint32_t)(cls) << 8) | (uint32_t)(inst))
enum : uint32_t {
    SYSCTL_PERIPH_GPIOA = SYSCTL_PERIPH(SYSCTL_CLASS_GPIO, 0),
    SYSCTL_PERIPH_GPIOB = SYSCTL_PERIPH(SYSCTL_CLASS_GPIO, 1),
    SYSCTL_PERIPH_GPIOC = SYSCTL_PERIPH(SYSCTL_CLASS_GPIO, 2),
    SYSCTL_PERIPH_GPIOD = SYSCTL_PERIPH(SYSCTL_CLASS_GPIO, 3),
    SYSCTL_PERIPH_GPIOE = SYSCTL_PERIPH(SYSCTL_CLASS_GPIO, 4),
    SYSCTL_PERIPH_GPIOF = SYSCTL_PERIPH(SYSCTL_CLASS_GPIO, 5),
    SYSCTL_PERIPH_GPIOG = SYSCTL_PERIPH(SYSCTL_CLASS_GPIO, 6),
    SYSCTL_PERIPH_GPIOH = SYSCTL_PERIPH(SYSCTL_CLASS_GPIO, 7),
    SYSCTL_PERIPH_GPIOJ = SYSCTL_PERIPH(SYSCTL_CLASS_GPIO, 8),
    SYSCTL_PERIPH_GPIOK = SYSCTL_PERIPH(SYSCTL_CLASS_GPIO, 9),
    SYSCTL_PERIPH_GPIOL = SYSCTL_PERIPH(SYSCTL_CLASS_GPIO, 10),
    SYSCTL_PERIPH_GPIOM = SYSCTL_PERIPH(SYSCTL_CLASS_GPIO, 11),
    SYSCTL_PERIPH_GPION = SYSCTL_PERIPH(SYSCTL_CLASS_GPIO, 12),
    SYSCTL_PERIPH_GPIOP = SYSCTL_PERIPH(SYSCTL_CLASS_GPIO, 13),
    SYSCTL_PERIPH_HIBERNATE = SYSCTL_PERIPH(SYSCTL_CLASS_HIB, 0),
    SYSCTL_PERIPH_UART0 = SYSCTL_PERIPH(SYSCTL_CLASS_UART, 0),
    SYSCTL_PERIPH_UART1 = SYSCTL_PERIPH(SYSCTL_CLASS_UART, 1),
    SYSCTL_PERIPH_UART2 = SYSCTL_PERIPH(SYSCTL_CLASS_UART, 2),
    SYSCTL_PERIPH_UART3 = SYSCTL_PERIPH(SYSCTL_CLASS_UART, 3),
    SYSCTL_PERIPH_UART4 = SYSCTL_PERIPH(SYSCTL_CLASS_UART, 4),
    SYSCTL_PERIPH_UART5 = SYSCTL_PERIPH(SYSCTL_CLASS_UART, 5),
    SYSCTL_PERIPH_SSI0 = SYSCTL_PERIPH(SYSCTL_CLASS_SSI, 0),
    SYSCTL_PERIPH_SSI1 = SYSCTL_PERIPH(SYSCTL_CLASS_SSI, 1),
    SYSCTL_PERIPH_SSI2 = SYSCTL_PERIPH(SYSCTL_CLASS_SSI, 2),
    SYSCTL_PERIPH_SSI3 = SYSCTL_PERIPH(SYSCTL_CLASS_SSI, 3),
    SYSCTL_PERIPH_ADC0 = SYSCTL_PERIPH(SYSCTL_CLASS_ADC, 0),
    SYSCTL_PERIPH_EEPROM0 = SYSCTL_PERIPH(SYSCTL_CLASS_EEPROM, 0),
    SYSCTL_PERIPH_TIMER0 = SYSCTL_PERIPH(SYSCTL_CLASS_TIMER, 0),
};
// Clock configuration: fields of the RCC register.
enum : uint32_t {
    SYSCTL_SYSDIV_4 = (3u << SYSCTL_RCC_SYSDIV_S) | SYSCTL_RCC_USESYSDIV,
    SYSCTL_USE_PLL = 0,
    SYSCTL_USE_OSC = SYSCTL_RCC_BYPASS,
    SYSCTL_XTAL_16MHZ = 0x15u << 6,
    SYSCTL_OSC_MAIN = 0u << 4,
    SYSCTL_OSC_INT = 1u << 4,
};
void SysCtlClockSet(uint32_t config);
uint32_t SysCtlClockGet(void);
bool SysCtlPeripheralPresent(uint32_t peripheral);
void SysCtlPeripheralEnable(uint32_t peripheral);
void SysCtlPeripheralDisable(uint32_t peripheral);
void SysCtlPeripheralReset(uint32_t peripheral);
bool SysCtlPeripheralReady(uint32_t peripheral);
void SysCtlDelay(uint32_t count);  // 3 cycles per count
enum : uint32_t { SYSCTL_DELAY_PER_MS = 16667 };
// Busy-waits `ms` milliseconds at the 50 MHz system clock.
void SysCtlDelayMs(uint32_t ms);
// Polls the peripheral's ready bit a bounded number of times (HW_POLL_LIMIT);
// false when it never came.
bool SysCtlPeripheralReadyWait(uint32_t peripheral);
// Puts every GPIO port on the high-performance bus (the port addresses used
// throughout are the bus apertures).
void SysCtlGPIOAHBEnableAll(void);
// Sleep modes. With their clock gating on (RCC's ACG), a peripheral's clock
// runs in sleep only when it is enabled in its SCGC register, in deep sleep
// only when it is in its DCGC register: a peripheral without its clock does
// not count, receive or convert, and nothing it does ends a sleep. RCGC alone
// gates the clocks while the core runs.
void SysCtlPeripheralClockGating(bool enable);
void SysCtlPeripheralSleepEnable(uint32_t peripheral);
void SysCtlPeripheralSleepDisable(uint32_t peripheral);
void SysCtlPeripheralDeepSleepEnable(uint32_t peripheral);
void SysCtlPeripheralDeepSleepDisable(uint32_t peripheral);
// The system clock in deep sleep: an oscillator (SYSCTL_DSLPCLKCFG_PIOSC,
// ...) divided by `divisor` (1 to 64); the PLL stops there.
void SysCtlDeepSleepClockSet(uint32_t oscillator, uint32_t divisor);
// The GPIO port's peripheral, for the calls above.
constexpr uint32_t gpio_periph(uint32_t port) {
    return SYSCTL_PERIPH(SYSCTL_CLASS_GPIO, (port - GPIO_PORTA_BASE) / GPIO_PORT_SPAN);
}

// ---- GPIO ------------------------------------------------------------------
enum : uint8_t {
    GPIO_PIN_0 = 0x01, GPIO_PIN_1 = 0x02, GPIO_PIN_2 = 0x04, GPIO_PIN_3 = 0x08,
    GPIO_PIN_4 = 0x10, GPIO_PIN_5 = 0x20, GPIO_PIN_6 = 0x40, GPIO_PIN_7 = 0x80,
};
// Pin function: port base offset, pin number and the PCTL function code.
#define GPIO_PINCFG(port, pin, fn) ((((port) - GPIO_PORTA_BASE) << 4) | ((uint32_t)(pin) << 8) | (uint32_t)(fn))
// The port base and the pin's bit that a function selection names.
constexpr uint32_t gpio_pincfg_port(uint32_t cfg) { return GPIO_PORTA_BASE + ((cfg >> 16) << 12); }
constexpr uint8_t gpio_pincfg_mask(uint32_t cfg) { return (uint8_t)(1u << ((cfg >> 8) & 7u)); }
enum : uint32_t {
    GPIO_PA0_U0RX = GPIO_PINCFG(GPIO_PORTA_BASE, 0, 1), GPIO_PA1_U0TX = GPIO_PINCFG(GPIO_PORTA_BASE, 1, 1),
    GPIO_PA2_SSI0CLK = GPIO_PINCFG(GPIO_PORTA_BASE, 2, 2), GPIO_PA3_SSI0FSS = GPIO_PINCFG(GPIO_PORTA_BASE, 3, 2),
    GPIO_PA4_SSI0RX = GPIO_PINCFG(GPIO_PORTA_BASE, 4, 2), GPIO_PA5_SSI0TX = GPIO_PINCFG(GPIO_PORTA_BASE, 5, 2),
    GPIO_PC4_U4RX = GPIO_PINCFG(GPIO_PORTC_BASE, 4, 1), GPIO_PC5_U4TX = GPIO_PINCFG(GPIO_PORTC_BASE, 5, 1),
    GPIO_PC6_U3RX = GPIO_PINCFG(GPIO_PORTC_BASE, 6, 1), GPIO_PC7_U3TX = GPIO_PINCFG(GPIO_PORTC_BASE, 7, 1),
    GPIO_PD2_SSI1RX = GPIO_PINCFG(GPIO_PORTD_BASE, 2, 2),
    GPIO_PF1_SSI1TX = GPIO_PINCFG(GPIO_PORTF_BASE, 1, 2), GPIO_PF2_SSI1CLK = GPIO_PINCFG(GPIO_PORTF_BASE, 2, 2),
    GPIO_PF3_SSI1FSS = GPIO_PINCFG(GPIO_PORTF_BASE, 3, 2),
    GPIO_PG4_U2RX = GPIO_PINCFG(GPIO_PORTG_BASE, 4, 1), GPIO_PG5_U2TX = GPIO_PINCFG(GPIO_PORTG_BASE, 5, 1),
    GPIO_PH0_SSI3CLK = GPIO_PINCFG(GPIO_PORTH_BASE, 0, 2), GPIO_PH1_SSI3FSS = GPIO_PINCFG(GPIO_PORTH_BASE, 1, 2),
    GPIO_PH2_SSI3RX = GPIO_PINCFG(GPIO_PORTH_BASE, 2, 2), GPIO_PH3_SSI3TX = GPIO_PINCFG(GPIO_PORTH_BASE, 3, 2),
    GPIO_PJ2_U5RX = GPIO_PINCFG(GPIO_PORTJ_BASE, 2, 1), GPIO_PJ3_U5TX = GPIO_PINCFG(GPIO_PORTJ_BASE, 3, 1),
};
enum : uint32_t {
    GPIO_STRENGTH_2MA = 1, GPIO_STRENGTH_4MA = 2, GPIO_STRENGTH_8MA = 4,
    GPIO_PIN_TYPE_STD = 0, GPIO_PIN_TYPE_STD_WPU = 1, GPIO_PIN_TYPE_STD_WPD = 2, GPIO_PIN_TYPE_OD = 3,
    GPIO_PIN_TYPE_ANALOG = 4,
};
void GPIOPinUnlock(uint32_t port, uint8_t pins);
void GPIOPinWrite(uint32_t port, uint8_t pins, uint8_t val);
int32_t GPIOPinRead(uint32_t port, uint8_t pins);
void GPIOPinTypeGPIOOutput(uint32_t port, uint8_t pins);
void GPIOPinTypeGPIOInput(uint32_t port, uint8_t pins);
void GPIOPinTypeSSI(uint32_t port, uint8_t pins);
void GPIOPinTypeUART(uint32_t port, uint8_t pins);
void GPIOPinTypeADC(uint32_t port, uint8_t pins);
void GPIOPinConfigure(uint32_t pin_config);
void GPIOPadConfigSet(uint32_t port, uint8_t pins, uint32_t strength, uint32_t pin_type);
// Pin interrupts: falling-edge detection on the pins, unmasked at the port
// (whether the NVIC takes them is IntEnable's business), and clearing.
void GPIOIntFallingEdgeEnable(uint32_t port, uint8_t pins);
void GPIOIntClear(uint32_t port, uint8_t pins);
// The interrupt (vector) number of a port.
uint32_t GPIOIntNumber(uint32_t port);

// ---- UART --------------------------------------------------------------------
enum : uint32_t {
    UART_CONFIG_WLEN_8 = UART_LCRH_WLEN_8, UART_CONFIG_STOP_ONE = 0, UART_CONFIG_PAR_NONE = 0,
    UART_FIFO_TX1_8 = 0, UART_FIFO_RX1_8 = 0,
    UART_CLOCK_SYSTEM = UART_CC_SYSCLK, UART_CLOCK_PIOSC = UART_CC_PIOSC,
    PIOSC_HZ = 16000000,
};
void UARTConfigSetExpClk(uint32_t base, uint32_t uart_clk, uint32_t baud, uint32_t config);
void UARTFIFOLevelSet(uint32_t base, uint32_t tx_level, uint32_t rx_level);
void UARTEnable(uint32_t base);
void UARTDisable(uint32_t base);
void UARTIntEnable(uint32_t base, uint32_t int_flags);
void UARTIntDisable(uint32_t base, uint32_t int_flags);
uint32_t UARTIntStatus(uint32_t base, bool masked);
void UARTIntClear(uint32_t base, uint32_t int_flags);
bool UARTCharsAvail(uint32_t base);
bool UARTSpaceAvail(uint32_t base);
int32_t UARTCharGetNonBlocking(uint32_t base);
bool UARTCharPutNonBlocking(uint32_t base, unsigned char data);
void UARTCharPut(uint32_t base, unsigned char data);
void UARTClockSourceSet(uint32_t base, uint32_t source);
bool UARTBusy(uint32_t base);

// ---- SSI ---------------------------------------------------------------------
enum : uint32_t {
    SSI_FRF_MOTO_MODE_0 = 0, SSI_FRF_MOTO_MODE_1 = SSI_CR0_SPH,
    SSI_FRF_MOTO_MODE_2 = SSI_CR0_SPO, SSI_FRF_MOTO_MODE_3 = SSI_CR0_SPO | SSI_CR0_SPH,
    SSI_MODE_MASTER = 0,
};
// The clock prescaler (CPSDVSR) and serial clock rate (SCR) that give the
// fastest bit rate not above `bitrate` from a clock of `clk` Hz.
struct SsiDivisors {
    uint32_t prescale, scr;
};
SsiDivisors SSIBitRateDivisors(uint32_t clk, uint32_t bitrate);
void SSIConfigSetExpClk(uint32_t base, uint32_t ssi_clk, uint32_t protocol, uint32_t mode,
                        uint32_t bit_rate, uint32_t data_width);
void SSIEnable(uint32_t base);
void SSIDisable(uint32_t base);
void SSIDataPut(uint32_t base, uint32_t data);
int32_t SSIDataPutNonBlocking(uint32_t base, uint32_t data);
void SSIDataGet(uint32_t base, uint32_t *data);
int32_t SSIDataGetNonBlocking(uint32_t base, uint32_t *data);
bool SSIBusy(uint32_t base);

// ---- ADC ---------------------------------------------------------------------
enum : uint32_t {
    ADC_TRIGGER_PROCESSOR = 0,
    ADC_CTL_CH0 = 0, ADC_CTL_CH4 = 4, ADC_CTL_CH6 = 6, ADC_CTL_CH10 = 10,
    ADC_CTL_CH16 = 0x100, ADC_CTL_CH17 = 0x101,  // 0x100: inputs 16 to 23
    ADC_CTL_TS = 0x80, ADC_CTL_IE = 0x40, ADC_CTL_END = 0x20, ADC_CTL_D = 0x10,
};
// The step configuration that samples analog input `channel` (0 to 23).
constexpr uint32_t adc_ctl_channel(uint32_t channel) { return (channel & 0xFu) | ((channel >> 4) << 8); }
void ADCSequenceConfigure(uint32_t base, uint32_t sequence_num, uint32_t trigger, uint32_t priority);
void ADCSequenceStepConfigure(uint32_t base, uint32_t sequence_num, uint32_t step, uint32_t config);
void ADCSequenceEnable(uint32_t base, uint32_t sequence_num);
void ADCProcessorTrigger(uint32_t base, uint32_t sequence_num);
uint32_t ADCIntStatus(uint32_t base, uint32_t sequence_num, bool masked);
void ADCIntClear(uint32_t base, uint32_t sequence_num);
void ADCIntEnable(uint32_t base, uint32_t sequence_num);  // unmasked at the converter
int32_t ADCSequenceDataGet(uint32_t base, uint32_t sequence_num, uint32_t *buffer);

// ---- General-purpose timer: delays with the core asleep -------------------------
// Waits as long as SysCtlDelay(count) (three system clock cycles per count)
// with the core asleep: timer 0A counts the cycles down once, and its
// time-out, unmasked at the timer but disabled at the NVIC, wakes the core
// (IntWakeArm). Interrupts are taken meanwhile as during the busy-wait. A
// timer that is not ready leaves the busy-wait to do it.
void TimerDelay(uint32_t count);
// TimerDelay of `ms` milliseconds at the 50 MHz system clock.
void TimerDelayMs(uint32_t ms);

// ---- Deep sleep ------------------------------------------------------------------
// The long waits sleep deep: the system clock comes from the deep-sleep
// oscillator (the PIOSC, SysCtlDeepSleepClockSet), and only the peripherals
// enabled for deep sleep run: timer 0, whose time-out ends the sleep, the
// console UART, so that a keystroke is heard, the hibernation module, and
// what the wait adds (a converter's data-ready port, the ADC). Timer 0
// counts the PIOSC there. The tick's interrupt is off while the core sleeps
// deep (its counter, on the PIOSC, runs on): at each wake-up the periods
// that ended meanwhile go to the handler the tick's owner set, so the count
// is as if the tick had run. Interrupts are taken as in any sleep.
typedef void (*TickCatchUp)(uint32_t periods);
void TimerTickCatchUpSet(TickCatchUp catch_up);
// TimerDelay in deep sleep, exactly as long: the whole units of both clocks
// (at 50 MHz, 25 cycles are 8 of the PIOSC's, 500 ns) deep, the rest on the
// system clock. Below TIMER_DEEP_MIN_MS it is TimerDelay.
enum : uint32_t { TIMER_DEEP_MIN_MS = 2 };
void TimerDelayDeep(uint32_t count);
void TimerDelayDeepMs(uint32_t ms);
// One sleep of a wait whose limit is the end of the `periods`-th tick
// period from now (the next tick ends the first): deep, until an interrupt
// is taken or a wake-up source pends, at the latest a millisecond before
// that end, timer 0 being its own wake-up source; the tick, back on, ends the
// rest of the wait. Closer to the limit, or without the tick running, an
// ordinary sleep (hw_sleep).
void TimerSleepDeep(uint32_t periods);

// ---- Hibernation module -------------------------------------------------------
enum : uint32_t {
    HIBERNATE_WAKE_PIN = HIB_CTL_PINWEN, HIBERNATE_WAKE_RTC = HIB_CTL_RTCWEN,
    HIBERNATE_OSC_LOWDRIVE = 0, HIBERNATE_OSC_HIGHDRIVE = HIB_CTL_OSCDRV, HIBERNATE_OSC_DISABLE = HIB_CTL_OSCBYP,
    HIBERNATE_INT_RTC_MATCH_0 = HIB_INT_RTCALT0, HIBERNATE_INT_LOW_BAT = HIB_INT_LOWBAT,
    HIBERNATE_INT_PIN_WAKE = HIB_INT_PIN, HIBERNATE_INT_WR_COMPLETE = HIB_INT_WC,
};
void HibernateEnableExpClk(uint32_t hib_clk);
void HibernateClockConfig(uint32_t config);
void HibernateRTCEnable(void);
void HibernateRTCSet(uint32_t rtc_value);
uint32_t HibernateRTCGet(void);
void HibernateRTCMatchSet(uint32_t match, uint32_t value);
void HibernateRTCTrimSet(uint32_t trim);
void HibernateWakeSet(uint32_t wake_flags);
void HibernateRequest(void);
uint32_t HibernateIntStatus(bool masked);
void HibernateIntClear(uint32_t int_flags);
void HibernateIntDisable(uint32_t int_flags);
// VDD3ON clear: no pin keeps its state through the next hibernation.
void HibernateGPIORetentionDisable(void);

// ---- EEPROM --------------------------------------------------------------------
enum : uint32_t { EEPROM_INIT_OK = 0, EEPROM_INIT_ERROR = 2 };
uint32_t EEPROMInit(void);
void EEPROMRead(uint32_t *data, uint32_t address, uint32_t count);
uint32_t EEPROMProgram(uint32_t *data, uint32_t address, uint32_t count);

// ---- Interrupt controller, system tick, FPU -------------------------------------
void IntEnable(uint32_t interrupt);
void IntDisable(uint32_t interrupt);
bool IntMasterEnable(void);
bool IntMasterDisable(void);  // true if interrupts were masked already
// The system tick counts the PIOSC divided by four, which runs in every
// mode (the system clock changes in deep sleep).
enum : uint32_t { SYSTICK_HZ = PIOSC_HZ / 4 };
void SysTickPeriodSet(uint32_t period);
void SysTickEnable(void);
void SysTickIntEnable(void);
void SysTickIntDisable(void);
// Makes interrupt n, left disabled at the NVIC, a wake-up source for
// hw_sleep without a handler: its pending state is cleared, so that its next
// assertion pends it again, and the core sends itself an event whenever an
// interrupt becomes pending (SEVONPEND).
void IntWakeArm(uint32_t interrupt);
void FPUEnable(void);
void FPULazyStackingEnable(void);
