/*
 * Samples the housekeeping channels and the chip's own temperature in one software-triggered burst
 * on ADC0. adc_onchip_init sets up the pins and the sequence and has to run before read_all_adc,
 * which triggers a run, sleeps until its end or a deadline, and fills adc_data. That shared array
 * then holds either counts or no-data markers, so the return value tells a caller which of the two
 * it has.
 */
#include "frontend/adc_onchip.h"

#include "chip/board_pins.h"
#include "chip/chip.h"
#include "chip/hw.h"
#include "base/tick.h"

uint32_t adc_data[ADC_DATA_WORDS];

void adc_onchip_init(void) {
    SysCtlPeripheralEnable(SYSCTL_PERIPH_ADC0);
    // GPIOPinTypeADC takes one port with a pin mask, so two pins can share a call only when they
    // share a port.
    static_assert(board_same_port(BOARD_PRESSURE_SENSE.pin, BOARD_BATTERY_SENSE.pin) &&
                      board_same_port(BOARD_WATER_SENSE.pin, BOARD_BOARD_TEMP_SENSE.pin),
                  "one call per port");
    constexpr BoardPin kPortD = BOARD_PRESSURE_SENSE.pin | BOARD_BATTERY_SENSE.pin;
    constexpr BoardPin kPortK = BOARD_WATER_SENSE.pin | BOARD_BOARD_TEMP_SENSE.pin;
    GPIOPinTypeADC(kPortD.port, kPortD.mask);
    GPIOPinTypeADC(BOARD_HUMIDITY_SENSE.pin.port, BOARD_HUMIDITY_SENSE.pin.mask);
    GPIOPinTypeADC(kPortK.port, kPortK.mask);
    ADCSequenceConfigure(ADC0_BASE, 0, ADC_TRIGGER_PROCESSOR, 0);
    // Battery, pressure, humidity, water, board temperature, battery twice,
    // then the chip's temperature sensor, which ends the sequence.
    constexpr uint32_t kBattery = adc_ctl_channel(BOARD_BATTERY_SENSE.channel);
    // The step order is the order of adc_data: battery lands in entries 0, 5 and 6, the chip
    // temperature in entry 7.
    static const uint32_t kSteps[ADC_SEQUENCE_STEPS] = {
        kBattery,
        adc_ctl_channel(BOARD_PRESSURE_SENSE.channel),
        adc_ctl_channel(BOARD_HUMIDITY_SENSE.channel),
        adc_ctl_channel(BOARD_WATER_SENSE.channel),
        adc_ctl_channel(BOARD_BOARD_TEMP_SENSE.channel),
        kBattery,
        kBattery,
        ADC_CTL_TS | ADC_CTL_IE | ADC_CTL_END,
    };
    for (uint32_t i = 0; i < ADC_SEQUENCE_STEPS; i++) ADCSequenceStepConfigure(ADC0_BASE, 0, i, kSteps[i]);
    ADCSequenceEnable(ADC0_BASE, 0);
    ADCIntClear(ADC0_BASE, 0);
}

bool read_all_adc(void) {
    // The sequence's end, pending at the NVIC but never taken, wakes the
    // core, deep asleep: the converter is clocked in the sleeps of the wait.
    SysCtlPeripheralSleepEnable(SYSCTL_PERIPH_ADC0);
    SysCtlPeripheralDeepSleepEnable(SYSCTL_PERIPH_ADC0);
    ADCIntEnable(ADC0_BASE, 0);
    IntWakeArm(INT_ADC0SS0);
    ADCProcessorTrigger(ADC0_BASE, 0);
    const HardwareDeadline limit = HardwareDeadline::in_ticks(ADC_ONCHIP_LIMIT_TICKS);
    bool done = true;
    while (ADCIntStatus(ADC0_BASE, 0, false) == 0) {
        // The status is tested before the deadline, so an end that arrives during the last sleep
        // still counts.
        if (limit.expired()) {
            done = false;
            break;
        }
        limit.sleep_deep();
    }
    SysCtlPeripheralSleepDisable(SYSCTL_PERIPH_ADC0);
    SysCtlPeripheralDeepSleepDisable(SYSCTL_PERIPH_ADC0);
    if (!done) {
        // Entries 8 to 11 belong to no step and stay as they are.
        for (int i = 0; i < ADC_SEQUENCE_STEPS; i++) adc_data[i] = ADC_ONCHIP_NO_DATA;
        return false;
    }
    // Without this the next call would see this run's end and not wait for its own.
    ADCIntClear(ADC0_BASE, 0);
    ADCSequenceDataGet(ADC0_BASE, 0, adc_data);
    return true;
}
