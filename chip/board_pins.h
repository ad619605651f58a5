// The board's wiring by role, once: which GPIO line drives or reads what.
// The firmware drives the lines through these names, and the simulator
// attaches its outside devices to the same lines.
#pragma once
#include <stdint.h>

#include "chip/chip.h"
#include "chip/tm4c123.h"

struct BoardPin {
    uint32_t port;  // GPIO port base; 0 for a line that is not wired
    uint8_t mask;   // the line's bit (or bits) in the port
};

// A line that a peripheral drives once its function is selected.
struct BoardFuncPin {
    BoardPin pin;
    uint32_t function;  // GPIO_Pxn_... of chip.h, which also names the pin
};
constexpr BoardFuncPin board_func_pin(uint32_t function) {
    return {{gpio_pincfg_port(function), gpio_pincfg_mask(function)}, function};
}

// Index of a pin's port (0 for A, 1 for B, ...).
constexpr uint8_t board_port_index(BoardPin p) { return (uint8_t)((p.port - GPIO_PORTA_BASE) / GPIO_PORT_SPAN); }
// Port letter (as in "PD3"; the ports skip I and O) and line number of a pin,
// for the simulator.
constexpr char board_pin_port(BoardPin p) { return "ABCDEFGHJKLMNP"[board_port_index(p)]; }
constexpr int board_pin_number(BoardPin p) {
    int n = 0;
    while (n < 7 && !(p.mask & (1u << n))) n++;
    return n;
}
// Lines of one port taken together.
constexpr BoardPin operator|(BoardPin a, BoardPin b) { return {a.port, (uint8_t)(a.mask | b.mask)}; }
constexpr bool board_same_port(BoardPin a, BoardPin b) { return a.port == b.port; }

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

// The console on UART0, and its transceiver's two enable lines (high: on).
constexpr uint8_t BOARD_CONSOLE_UART = 0;
constexpr BoardFuncPin BOARD_CONSOLE_RX = board_func_pin(GPIO_PA0_U0RX);
constexpr BoardFuncPin BOARD_CONSOLE_TX = board_func_pin(GPIO_PA1_U0TX);
constexpr BoardPin BOARD_CONSOLE_ENABLE = {GPIO_PORTL_BASE, (1u << 0) | (1u << 1)};

// The isolated ADS1248 on SSI3, behind BOARD_ISO_SUPPLY: SPI clock, receive
// and transmit (their SSI function only while the converter is open), a
// software chip select (active low), data ready (active low), START (high:
// converting) and RESET (active low).
constexpr uint8_t BOARD_ISO_SSI = 3;
constexpr BoardFuncPin BOARD_ISO_SPI_CLK = board_func_pin(GPIO_PH0_SSI3CLK);
constexpr BoardFuncPin BOARD_ISO_SPI_RX = board_func_pin(GPIO_PH2_SSI3RX);
constexpr BoardFuncPin BOARD_ISO_SPI_TX = board_func_pin(GPIO_PH3_SSI3TX);
constexpr BoardPin BOARD_ISO_CS = {GPIO_PORTH_BASE, 1u << 1};
constexpr BoardPin BOARD_ISO_DRDY = {GPIO_PORTN_BASE, 1u << 3};
constexpr BoardPin BOARD_ISO_START = {GPIO_PORTN_BASE, 1u << 6};
constexpr BoardPin BOARD_ISO_RESET = {GPIO_PORTN_BASE, 1u << 5};

// The non-isolated ADS1248 on SSI1, behind BOARD_NONISO_SUPPLY, selected by
// the SSI's own frame line; data ready, START and RESET as above.
constexpr uint8_t BOARD_NONISO_SSI = 1;
constexpr BoardFuncPin BOARD_NONISO_SPI_TX = board_func_pin(GPIO_PF1_SSI1TX);
constexpr BoardFuncPin BOARD_NONISO_SPI_RX = board_func_pin(GPIO_PD2_SSI1RX);
constexpr BoardFuncPin BOARD_NONISO_SPI_CLK = board_func_pin(GPIO_PF2_SSI1CLK);
constexpr BoardFuncPin BOARD_NONISO_SPI_FSS = board_func_pin(GPIO_PF3_SSI1FSS);
constexpr BoardPin BOARD_NONISO_DRDY = {GPIO_PORTF_BASE, 1u << 5};
constexpr BoardPin BOARD_NONISO_START = {GPIO_PORTN_BASE, 1u << 7};
constexpr BoardPin BOARD_NONISO_RESET = {GPIO_PORTF_BASE, 1u << 6};

// An instrument's serial port: its UART, the UART's receive and transmit
// lines, and the two supply switches (its own and the one it shares with
// another instrument) that must both be on for the instrument to run.
struct BoardSerialPort {
    uint8_t uart;  // UART number
    BoardFuncPin rx, tx;
    BoardPin supply, shared_supply;
};
constexpr BoardSerialPort BOARD_CTD_PORT = {4, board_func_pin(GPIO_PC4_U4RX), board_func_pin(GPIO_PC5_U4TX),
                                            BOARD_CTD, BOARD_CTD_OPTODE_SUPPLY};
constexpr BoardSerialPort BOARD_OPTODE_PORT = {3, board_func_pin(GPIO_PC6_U3RX), board_func_pin(GPIO_PC7_U3TX),
                                               BOARD_OPTODE, BOARD_CTD_OPTODE_SUPPLY};
constexpr BoardSerialPort BOARD_AUX1_PORT = {2, board_func_pin(GPIO_PG4_U2RX), board_func_pin(GPIO_PG5_U2TX),
                                             BOARD_AUX1, BOARD_AUX_SUPPLY};
constexpr BoardSerialPort BOARD_AUX2_PORT = {5, board_func_pin(GPIO_PJ2_U5RX), board_func_pin(GPIO_PJ3_U5TX),
                                             BOARD_AUX2, BOARD_AUX_SUPPLY};

// The housekeeping sensors on the on-chip ADC: each sensor's line and the
// analog input (channel) that line is. The battery divider needs
// BOARD_VBAT_MONITOR, the other sensors BOARD_SENSOR_SUPPLY.
struct BoardAnalogPin {
    BoardPin pin;
    uint8_t channel;
};
constexpr BoardAnalogPin BOARD_BATTERY_SENSE = {{GPIO_PORTD_BASE, 1u << 7}, 4};
constexpr BoardAnalogPin BOARD_PRESSURE_SENSE = {{GPIO_PORTD_BASE, 1u << 5}, 6};
constexpr BoardAnalogPin BOARD_HUMIDITY_SENSE = {{GPIO_PORTB_BASE, 1u << 4}, 10};
constexpr BoardAnalogPin BOARD_WATER_SENSE = {{GPIO_PORTK_BASE, 1u << 0}, 16};
constexpr BoardAnalogPin BOARD_BOARD_TEMP_SENSE = {{GPIO_PORTK_BASE, 1u << 1}, 17};

// The SD card on SSI0: chip select (active low, driven by software), and the
// SSI lines clock, receive and transmit.
constexpr BoardPin BOARD_CARD_CS = {GPIO_PORTA_BASE, 1u << 3};
constexpr BoardPin BOARD_CARD_CLK = {GPIO_PORTA_BASE, 1u << 2};
constexpr BoardPin BOARD_CARD_RX = {GPIO_PORTA_BASE, 1u << 4};
constexpr BoardPin BOARD_CARD_TX = {GPIO_PORTA_BASE, 1u << 5};
