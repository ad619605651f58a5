/*
 * Switches the port's power through instrument_supply, naming its own pin first and the shared pin
 * second.
 */
#include "frontend/Aux1.h"

#include "chip/chip.h"
#include "frontend/instrument_ports.h"

void Open_AUX1(void) {
    instrument_supply(GPIO_PORTD_BASE, GPIO_PIN_4, GPIO_PORTK_BASE, GPIO_PIN_4, true);
    AUX1_UARTEchoSet(0);
}

void Close_AUX1(void) {
    instrument_supply(GPIO_PORTD_BASE, GPIO_PIN_4, GPIO_PORTK_BASE, GPIO_PIN_4, false);
}
