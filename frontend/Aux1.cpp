#include "frontend/Aux1.h"

#include "chip/chip.h"

void Open_AUX1(void) {
    GPIOPinWrite(GPIO_PORTD_BASE, GPIO_PIN_4, 0xFF);
    GPIOPinWrite(GPIO_PORTK_BASE, GPIO_PIN_4, 0xFF);
    AUX1_UARTEchoSet(0);
}

void Close_AUX1(void) {
    GPIOPinWrite(GPIO_PORTD_BASE, GPIO_PIN_4, 0);
    GPIOPinWrite(GPIO_PORTK_BASE, GPIO_PIN_4, 0);
}
