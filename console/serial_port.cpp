/*
 * Carries bytes between callers and a UART through two rings. Writers append to the transmit ring
 * and push the first bytes into the UART themselves; from there port_isr refills it until the ring
 * is empty. In the other direction port_isr echoes, edits and stores what arrives, and the readers
 * take it out, sleeping while there is nothing. port_config must run before port_isr can serve a
 * port; until it has set base, the write calls drop their bytes.
 */
#include "console/serial_port.h"

#include "chip/chip.h"
#include "chip/hw.h"
#include "base/tick.h"

// Longest wait for a transmit ring to drain: a full ring takes about 1.1 s
// at 9600 baud.
enum { DRAIN_LIMIT_TICKS = 300 };

// Every producer of a transmit ring (the main thread and the echo of the
// interrupt handlers) appends with interrupts masked, so appends never
// interleave inside a call.
static bool lock(void) { return IntMasterDisable(); }
// Interrupts come back on only if they were on at lock(), so a write made from an already masked
// section leaves it masked.
static void unlock(bool was_masked) {
    if (!was_masked) IntMasterEnable();
}

// Moves bytes from the ring to the UART until one is full or the other empty. The port's own
// interrupt is off meanwhile, so the handler cannot move tx_read between the read of a byte and
// the step past it.
static void prime_transmit(SerialPort *p) {
    if (ring_empty(p->tx_read, p->tx_write)) return;
    IntDisable(p->uart_int[p->port_num]);
    while (UARTSpaceAvail(p->base) && !ring_empty(p->tx_read, p->tx_write)) {
        UARTCharPutNonBlocking(p->base, p->tx_buf[p->tx_read]);
        // The mask wraps the index, which is why ring sizes must be powers of two: with 1024
        // bytes, 1023 + 1 becomes 0.
        p->tx_read = (p->tx_read + 1) & (p->tx_size - 1);
    }
    IntEnable(p->uart_int[p->port_num]);
}

static bool tx_store(SerialPort *p, unsigned char c) {
    if (ring_full(p->tx_read, p->tx_write, p->tx_size)) return false;
    p->tx_buf[p->tx_write] = c;
    p->tx_write = (p->tx_write + 1) & (p->tx_size - 1);
    return true;
}

// The UART raises its transmit interrupt when the FIFO drains past its trigger level, not because
// it is empty, so the first bytes have to be put in here or sending would never start.
static void start_transmit(SerialPort *p) {
    if (ring_empty(p->tx_read, p->tx_write)) return;
    prime_transmit(p);
    UARTIntEnable(p->base, UART_INT_TX);
}

// Returns how many bytes of buf were taken, without the carriage returns put before line feeds:
// "a\n" queues three bytes and returns 2. It does not wait, so a full ring ends the loop early.
int port_write(SerialPort *p, const unsigned char *buf, uint32_t len) {
    if (!p->base) return 0;
    const bool was = lock();
    uint32_t taken = 0;
    for (; taken < len; taken++) {
        if (buf[taken] == '\n' && !tx_store(p, '\r')) break;
        if (!tx_store(p, buf[taken])) break;
    }
    start_transmit(p);
    unlock(was);
    return (int)taken;
}

// Queues the byte as it is: unlike port_write, a line feed gets no carriage return. Returns 0 when
// the ring is full.
int port_putc(SerialPort *p, unsigned char c) {
    if (!p->base) return 0;
    const bool was = lock();
    const bool stored = tx_store(p, c);
    if (stored) start_transmit(p);
    unlock(was);
    return stored ? 1 : 0;
}

void port_put_raw(SerialPort *p, unsigned char c) {
    if (!p->base) return;
    if (!ring_empty(p->tx_read, p->tx_write)) port_flush_tx(p, 0);
    UARTCharPut(p->base, c);
}

// Blocks with no time limit; a caller that needs one checks port_rx_avail or port_peek first.
static unsigned char rx_take(SerialPort *p) {
    while (ring_empty(p->rx_read, p->rx_write)) hw_sleep();
    const unsigned char c = p->rx_buf[p->rx_read];
    p->rx_read = (p->rx_read + 1) & (p->rx_size - 1);
    return c;
}

// The line end is consumed but not stored, and bytes beyond len - 1 are read and dropped, so the
// rest of a long line does not reach the next call: "HELLO\r" with len 4 gives "HEL" and returns
// 3. len must be at least 1.
int port_gets(SerialPort *p, unsigned char *buf, uint32_t len) {
    uint32_t count = 0;
    for (;;) {
        const unsigned char c = rx_take(p);
        if (c == '\r' || c == '\n' || c == 0x1b) break;
        if (count < len - 1) buf[count++] = c;
    }
    buf[count] = 0;
    return (int)count;
}

unsigned char port_getc(SerialPort *p) { return rx_take(p); }

int port_rx_avail(const SerialPort *p) { return (int)ring_count(p->rx_read, p->rx_write, p->rx_size); }

int port_tx_free(const SerialPort *p) {
    return (int)(p->tx_size - ring_count(p->tx_read, p->tx_write, p->tx_size));
}

// Waits, at most as long as a full ring takes to drain, until `bytes` more
// fit in the transmit ring; false if they still do not.
bool port_wait_tx_room(SerialPort *p, uint32_t bytes) {
    if (!p->base) return true;
    const HardwareDeadline limit = HardwareDeadline::in_ticks(DRAIN_LIMIT_TICKS);
    // The free count includes the one place a ring never fills, so 10 bytes need a count of 11. A
    // request of tx_size bytes or more can never fit and ends in false after the full limit.
    while (port_tx_free(p) <= (int)bytes) {
        if (limit.expired()) return false;
        hw_sleep();
    }
    return true;
}

// Gives the distance of the first match from the next byte to be read, 0 being that byte, and
// removes nothing; -1 when absent.
int port_peek(const SerialPort *p, unsigned char c) {
    const uint32_t count = ring_count(p->rx_read, p->rx_write, p->rx_size);
    uint32_t at = p->rx_read;
    for (uint32_t i = 0; i < count; i++) {
        if (p->rx_buf[at] == c) return (int)i;
        at = (at + 1) & (p->rx_size - 1);
    }
    return -1;
}

void port_flush_rx(SerialPort *p) {
    const bool was = lock();
    p->rx_read = 0;
    p->rx_write = 0;
    unlock(was);
}

// Discarding empties only the ring; bytes already in the UART still go out. Otherwise the wait
// depends on port_isr to empty the ring.
void port_flush_tx(SerialPort *p, unsigned char discard) {
    if (discard) {
        const bool was = lock();
        p->tx_read = 0;
        p->tx_write = 0;
        unlock(was);
        return;
    }
    const HardwareDeadline limit = HardwareDeadline::in_ticks(DRAIN_LIMIT_TICKS);
    while (!ring_empty(p->tx_read, p->tx_write) && !limit.expired()) hw_sleep();
}

void port_drain(SerialPort *p) {
    port_flush_tx(p, 0);
    if (!p->base) return;
    // The ring can be empty while the UART's FIFO and shift register still hold the last bytes.
    for (uint32_t n = 0; n < HW_POLL_LIMIT && UARTBusy(p->base); n++) hw_idle();
}

// Turning echo off also turns off line editing: backspaces and line feeds are then stored like
// other bytes.
void port_echo_set(SerialPort *p, unsigned char enable) { p->disable_echo = enable ? 0 : 1; }
void port_echo_mask(SerialPort *p, unsigned char mask) { p->echo_mask = mask; }

void port_config(SerialPort *p, uint32_t port_num, uint32_t baud, uint32_t src_clock) {
    if (port_num >= p->port_count || !SysCtlPeripheralPresent(p->uart_periph[port_num])) return;
    p->base = p->uart_base[port_num];
    SysCtlPeripheralEnable(p->uart_periph[port_num]);
    // Its interrupts end sleeps: clocked in sleep too.
    SysCtlPeripheralSleepEnable(p->uart_periph[port_num]);
    // The UART takes a few clocks to come out of gating.
    SysCtlPeripheralReadyWait(p->uart_periph[port_num]);
    UARTClockSourceSet(p->base, src_clock == PIOSC_HZ ? UART_CLOCK_PIOSC : UART_CLOCK_SYSTEM);
    UARTConfigSetExpClk(p->base, src_clock, baud, UART_CONFIG_WLEN_8 | UART_CONFIG_STOP_ONE | UART_CONFIG_PAR_NONE);
    UARTFIFOLevelSet(p->base, UART_FIFO_TX1_8, UART_FIFO_RX1_8);
    port_flush_rx(p);
    // Text still queued is thrown away here, so call port_drain first if it has to be sent.
    port_flush_tx(p, 1);
    p->port_num = port_num;
    UARTIntDisable(p->base, 0xFFFFFFFFu);
    // At this FIFO level the receive interrupt needs two bytes; a single keystroke is reported by
    // the receive time-out, so both are enabled.
    UARTIntEnable(p->base, UART_INT_RX | UART_INT_RT);
    IntEnable(p->uart_int[port_num]);
    UARTEnable(p->base);
}

static void echo(SerialPort *p, const unsigned char *buf, uint32_t len) {
    if (p->echo_write) p->echo_write(buf, len);
    else port_write(p, buf, len);
}

void port_isr(SerialPort *p) {
    const uint32_t status = UARTIntStatus(p->base, true);
    // Cleared before the work, so that an event arriving meanwhile raises the interrupt again.
    UARTIntClear(p->base, status);

    if (status & UART_INT_TX) {
        prime_transmit(p);
        if (ring_empty(p->tx_read, p->tx_write)) UARTIntDisable(p->base, UART_INT_TX);
    }

    if (status & (UART_INT_RX | UART_INT_RT)) {
        while (UARTCharsAvail(p->base)) {
            unsigned char b = (unsigned char)UARTCharGetNonBlocking(p->base);
            unsigned char e = b;
            if (!p->disable_echo) {
                if (b == '\b') {
                    // With nothing stored the backspace is ignored, so it cannot rub out the
                    // prompt. Otherwise the echo steps back, blanks the character and steps back
                    // again.
                    if (!ring_empty(p->rx_read, p->rx_write)) {
                        echo(p, (const unsigned char *)"\b \b", 3);
                        p->rx_write = (p->rx_write - 1) & (p->rx_size - 1);
                    }
                    continue;
                }
                if (b == '\n' && p->last_was_cr) {
                    p->last_was_cr = 0;
                    continue;
                }
                if (b == '\r' || b == '\n' || b == 0x1b) {
                    if (b == '\r') p->last_was_cr = 1;
                    echo(p, (const unsigned char *)"\n", 1);
                    // Only the echo changes: an escape is stored as typed but never sent to the
                    // terminal as one.
                    e = '\r';
                } else if (p->echo_mask) {
                    e = p->echo_mask;
                }
            }
            // With line editing on, the last free place is kept for a carriage
            // return: a line longer than the ring is cut, but it can always be
            // ended, so a reader waiting for the line end is never stuck.
            const uint32_t room = p->rx_size - 1 - ring_count(p->rx_read, p->rx_write, p->rx_size);
            // With a 2048-byte ring holding 2046 bytes, room is 1: a letter is dropped without
            // echo, while a carriage return still fits.
            if (room > 1 || (room == 1 && (p->disable_echo || b == '\r'))) {
                p->rx_buf[p->rx_write] = b;
                p->rx_write = (p->rx_write + 1) & (p->rx_size - 1);
                if (!p->disable_echo) echo(p, &e, 1);
            }
        }
        prime_transmit(p);
        UARTIntEnable(p->base, UART_INT_TX);
    }
}
