#include "frontend/Aux2.h"

#include "chip/chip.h"

void Open_AUX2(void) {
    GPIOPinWrite(GPIO_PORTL_BASE, GPIO_PIN_7, 0xFF);
    GPIOPinWrite(GPIO_PORTK_BASE, GPIO_PIN_4, 0xFF);
    AUX2_UARTEchoSet(0);
}

void Close_AUX2(void) {
    GPIOPinWrite(GPIO_PORTL_BASE, GPIO_PIN_7, 0);
    GPIOPinWrite(GPIO_PORTK_BASE, GPIO_PIN_4, 0);
}
