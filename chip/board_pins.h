// The board's wiring by role, once: which GPIO line drives or reads what.
// The firmware drives the lines through these names, and the simulator
// attaches its outside devices to the same lines.
#pragma once
#include <stdint.h>

#include "chip/tm4c123.h"

struct BoardPin {
    uint32_t port;  // GPIO port base
    uint8_t mask;   // the line's bit in the port
};

// Port letter (as in "PD3"; the ports skip I and O) and line number of a pin,
// for the simulator.
constexpr char board_pin_port(BoardPin p) { return "ABCDEFGHJKLMNP"[(p.port - GPIO_PORTA_BASE) / GPIO_PORT_SPAN]; }
constexpr int board_pin_number(BoardPin p) {
    int n = 0;
    while (n < 7 && !(p.mask & (1u << n))) n++;
    return n;
}

// Switches, active high.
constexpr BoardPin BOARD_PUMP = {GPIO_PORTD_BASE, 1u << 3};
constexpr BoardPin BOARD_ISO_SUPPLY = {GPIO_PORTK_BASE, 1u << 2};     // isolated front end
constexpr BoardPin BOARD_NONISO_SUPPLY = {GPIO_PORTM_BASE, 1u << 4};  // non-isolated converter
constexpr BoardPin BOARD_CTD = {GPIO_PORTD_BASE, 1u << 0};
constexpr BoardPin BOARD_CTD_OPTODE_SUPPLY = {GPIO_PORTK_BASE, 1u << 3};
constexpr BoardPin BOARD_OPTODE = {GPIO_PORTD_BASE, 1u << 1};
constexpr BoardPin BOARD_AUX1 = {GPIO_PORTD_BASE, 1u << 4};
constexpr BoardPin BOARD_AUX_SUPPLY = {GPIO_PORTK_BASE, 1u << 4};
constexpr BoardPin BOARD_AUX2 = {GPIO_PORTL_BASE, 1u << 7};
constexpr BoardPin BOARD_PM5 = {GPIO_PORTM_BASE, 1u << 5};            // raised by the housekeeping display
constexpr BoardPin BOARD_VBAT_MONITOR = {GPIO_PORTM_BASE, 1u << 6};   // battery divider
constexpr BoardPin BOARD_SENSOR_SUPPLY = {GPIO_PORTM_BASE, 1u << 7};  // housekeeping sensors

// The SD card on SSI0: chip select (active low, driven by software), and the
// SSI lines clock, receive and transmit.
constexpr BoardPin BOARD_CARD_CS = {GPIO_PORTA_BASE, 1u << 3};
constexpr BoardPin BOARD_CARD_CLK = {GPIO_PORTA_BASE, 1u << 2};
constexpr BoardPin BOARD_CARD_RX = {GPIO_PORTA_BASE, 1u << 4};
constexpr BoardPin BOARD_CARD_TX = {GPIO_PORTA_BASE, 1u << 5};
