/*
 * Ties one SerialPort to the console: apart from the byte count in UARTTxBytesNeeded, these
 * functions pass g_console to their port_ counterparts, which hold the behaviour. UARTStdioConfig
 * must come first, since writes are dropped until the port has a base.
 */
#include "console/uartstdio.h"

#include "chip/chip.h"
#include "console/serial_port.h"

static unsigned char tx_buffer[UART_TX_BUFFER_SIZE];
static unsigned char rx_buffer[UART_RX_BUFFER_SIZE];
// The three tables are indexed by the same port number, so their order must agree and their length
// must match the count given to g_console.
static const uint32_t uart_base[3] = {UART0_BASE, UART1_BASE, UART2_BASE};
static const uint32_t uart_int[3] = {INT_UART0, INT_UART1, INT_UART2};
static const uint32_t uart_periph[3] = {SYSCTL_PERIPH_UART0, SYSCTL_PERIPH_UART1, SYSCTL_PERIPH_UART2};

// The null echo target sends echo through this port's own transmit ring.
static SerialPort g_console =
    SERIAL_PORT_INIT(tx_buffer, rx_buffer, uart_base, uart_int, uart_periph, 3, nullptr);

void UARTStdioConfig(uint32_t port, uint32_t baud, uint32_t clk) { port_config(&g_console, port, baud, clk); }
int UARTwrite(const unsigned char *buf, uint32_t len) { return port_write(&g_console, buf, len); }
int UARTgets(unsigned char *buf, uint32_t len) { return port_gets(&g_console, buf, len); }
void UARTputRaw(unsigned char c) { port_put_raw(&g_console, c); }
unsigned char UARTgetc(void) { return port_getc(&g_console); }
int UARTRxBytesAvail(void) { return port_rx_avail(&g_console); }
int UARTTxBytesFree(void) { return port_tx_free(&g_console); }
bool UARTTxWaitRoom(uint32_t bytes) { return port_wait_tx_room(&g_console, bytes); }
// Must count as port_write expands: "OK\n" has length 3 and needs 4. A lower count would end the
// wait too early and cut the text.
uint32_t UARTTxBytesNeeded(const char *text, uint32_t len) {
    uint32_t n = len;
    for (uint32_t i = 0; i < len; i++)
        if (text[i] == '\n') n++;
    return n;
}
int UARTPeek(unsigned char c) { return port_peek(&g_console, c); }
void UARTFlushRx(void) { port_flush_rx(&g_console); }
void UARTFlushTx(unsigned char discard) { port_flush_tx(&g_console, discard); }
void UARTDrain(void) { port_drain(&g_console); }
void UARTEchoSet(unsigned char enable) { port_echo_set(&g_console, enable); }
void UARTEchoMask(unsigned char mask) { port_echo_mask(&g_console, mask); }
void UARTStdioIntHandler(void) { port_isr(&g_console); }
