/*
 * Switches the port's power through instrument_supply; its second pin is the one AUX1 also passes.
 */
#include "frontend/Aux2.h"

#include "chip/chip.h"
#include "frontend/instrument_ports.h"

void Open_AUX2(void) {
    instrument_supply(GPIO_PORTL_BASE, GPIO_PIN_7, GPIO_PORTK_BASE, GPIO_PIN_4, true);
    AUX2_UARTEchoSet(0);
}

void Close_AUX2(void) {
    instrument_supply(GPIO_PORTL_BASE, GPIO_PIN_7, GPIO_PORTK_BASE, GPIO_PIN_4, false);
}
