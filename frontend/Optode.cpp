/*
 * Switches the optode's power through instrument_supply; unlike the AUX ports, opening leaves the
 * echo setting alone.
 */
#include "frontend/Optode.h"

#include "chip/chip.h"
#include "frontend/instrument_ports.h"

void openOptode(void) {
    instrument_supply(GPIO_PORTD_BASE, GPIO_PIN_1, GPIO_PORTK_BASE, GPIO_PIN_3, true);
}

void closeOptode(void) {
    instrument_supply(GPIO_PORTD_BASE, GPIO_PIN_1, GPIO_PORTK_BASE, GPIO_PIN_3, false);
}
