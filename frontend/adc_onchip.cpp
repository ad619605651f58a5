#include "frontend/adc_onchip.h"

#include "chip/chip.h"
#include "chip/hw.h"
#include "base/tick.h"

uint32_t adc_data[ADC_DATA_WORDS];

void adc_onchip_init(void) {
    SysCtlPeripheralEnable(SYSCTL_PERIPH_ADC0);
    GPIOPinTypeADC(GPIO_PORTD_BASE, GPIO_PIN_5 | GPIO_PIN_7);
    GPIOPinTypeADC(GPIO_PORTB_BASE, GPIO_PIN_4);
    GPIOPinTypeADC(GPIO_PORTK_BASE, GPIO_PIN_0 | GPIO_PIN_1);
    ADCSequenceConfigure(ADC0_BASE, 0, ADC_TRIGGER_PROCESSOR, 0);
    // Battery, pressure, humidity, water, board temperature, battery twice,
    // then the chip's temperature sensor, which ends the sequence.
    static const uint32_t kSteps[ADC_SEQUENCE_STEPS] = {
        ADC_CTL_CH4, ADC_CTL_CH6, ADC_CTL_CH10, ADC_CTL_CH16, ADC_CTL_CH17, ADC_CTL_CH4, ADC_CTL_CH4,
        ADC_CTL_TS | ADC_CTL_IE | ADC_CTL_END,
    };
    for (uint32_t i = 0; i < ADC_SEQUENCE_STEPS; i++) ADCSequenceStepConfigure(ADC0_BASE, 0, i, kSteps[i]);
    ADCSequenceEnable(ADC0_BASE, 0);
    ADCIntClear(ADC0_BASE, 0);
}

bool read_all_adc(void) {
    // The sequence's end, pending at the NVIC but never taken, wakes the core.
    ADCIntEnable(ADC0_BASE, 0);
    IntWakeArm(INT_ADC0SS0);
    ADCProcessorTrigger(ADC0_BASE, 0);
    const HardwareDeadline limit = HardwareDeadline::in_ticks(ADC_ONCHIP_LIMIT_TICKS);
    while (ADCIntStatus(ADC0_BASE, 0, false) == 0) {
        if (limit.expired()) {
            for (int i = 0; i < ADC_SEQUENCE_STEPS; i++) adc_data[i] = ADC_ONCHIP_NO_DATA;
            return false;
        }
        hw_sleep();
    }
    ADCIntClear(ADC0_BASE, 0);
    ADCSequenceDataGet(ADC0_BASE, 0, adc_data);
    return true;
}
