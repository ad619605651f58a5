#include "frontend/Optode.h"

#include "chip/chip.h"

void openOptode(void) {
    GPIOPinWrite(GPIO_PORTD_BASE, GPIO_PIN_1, 0xFF);
    GPIOPinWrite(GPIO_PORTK_BASE, GPIO_PIN_3, 0xFF);
}

void closeOptode(void) {
    GPIOPinWrite(GPIO_PORTD_BASE, GPIO_PIN_1, 0);
    GPIOPinWrite(GPIO_PORTK_BASE, GPIO_PIN_3, 0);
}
