// One interrupt-driven serial port: a transmit ring and a receive ring in
// RAM, echo and line editing in the receive interrupt. The console and the
// four instrument ports are instances of it, each with its own state, ring
// sizes and port tables.
#pragma once
#include <stdint.h>

struct SerialPort {
    unsigned char *tx_buf;  // transmit ring, tx_size bytes (a power of two)
    uint32_t tx_size;
    unsigned char *rx_buf;  // receive ring, rx_size bytes (a power of two)
    uint32_t rx_size;
    const uint32_t *uart_base;    // per port number
    const uint32_t *uart_int;     // interrupt number per port number
    const uint32_t *uart_periph;  // peripheral id per port number
    uint32_t port_count;
    // Where echo and line-editing output go; 0 means this port's own write.
    int (*echo_write)(const unsigned char *buf, uint32_t len);

    volatile uint32_t tx_write, tx_read, rx_write, rx_read;
    uint32_t base;
    uint32_t port_num;
    unsigned char disable_echo;
    unsigned char last_was_cr;
    unsigned char echo_mask;  // nonzero: echoed in place of each stored byte other than a line end
};

void port_config(SerialPort *p, uint32_t port_num, uint32_t baud, uint32_t src_clock);
void port_echo_set(SerialPort *p, unsigned char enable);
void port_echo_mask(SerialPort *p, unsigned char mask);
int port_write(SerialPort *p, const unsigned char *buf, uint32_t len);
int port_putc(SerialPort *p, unsigned char c);
// One byte unchanged straight into the UART, behind what the transmit ring
// still holds: returns once the UART has taken it (a bounded wait for room),
// for a protocol whose time-outs count from the byte being sent.
void port_put_raw(SerialPort *p, unsigned char c);
int port_gets(SerialPort *p, unsigned char *buf, uint32_t len);
unsigned char port_getc(SerialPort *p);
int port_rx_avail(const SerialPort *p);
int port_tx_free(const SerialPort *p);
bool port_wait_tx_room(SerialPort *p, uint32_t bytes);
int port_peek(const SerialPort *p, unsigned char c);
void port_flush_rx(SerialPort *p);
void port_flush_tx(SerialPort *p, unsigned char discard);
// Waits (bounded) until the transmit ring is empty and the UART has sent
// its last bit, as before the port is configured anew.
void port_drain(SerialPort *p);
void port_isr(SerialPort *p);

// Ring rules: empty when the indices are equal, full when one more byte
// would make them equal, so a ring of N bytes holds at most N - 1.
static inline bool ring_empty(uint32_t read, uint32_t write) { return read == write; }
static inline bool ring_full(uint32_t read, uint32_t write, uint32_t size) {
    return ((write + 1) & (size - 1)) == read;
}
static inline uint32_t ring_count(uint32_t read, uint32_t write, uint32_t size) {
    return read <= write ? write - read : size - read + write;
}

// Static initialiser of a port over its two rings and port tables.
#define SERIAL_PORT_INIT(tx, rx, base, irq, periph, count, echo_write) \
    { tx, sizeof tx, rx, sizeof rx, base, irq, periph, count, echo_write, 0, 0, 0, 0, 0, 0, 0, 0, 0 }
