// The console port (UART0): interrupt-driven with a 1024-byte transmit ring
// and a 2048-byte receive ring, echo and line editing.
#pragma once
#include <stdint.h>

void UARTStdioConfig(uint32_t port_num, uint32_t baud, uint32_t src_clock);
int UARTwrite(const unsigned char *buf, uint32_t len);
int UARTgets(unsigned char *buf, uint32_t len);
// One byte unchanged straight into the UART, after what the ring holds;
// returns once the UART has taken it (file transfers).
void UARTputRaw(unsigned char c);
unsigned char UARTgetc(void);
int UARTRxBytesAvail(void);
int UARTTxBytesFree(void);
// Waits (bounded by the time a full ring takes to drain) until `bytes` more
// fit in the transmit ring; false if they still do not.
bool UARTTxWaitRoom(uint32_t bytes);
// Bytes that writing `len` bytes of `text` queues: each line feed takes two.
uint32_t UARTTxBytesNeeded(const char *text, uint32_t len);
int UARTPeek(unsigned char c);
void UARTFlushRx(void);
void UARTFlushTx(unsigned char discard);
// Waits (bounded) until everything queued has left the UART, last bit too.
void UARTDrain(void);
void UARTEchoSet(unsigned char enable);
// With echo on, echo `mask` in place of every typed character (line ends and
// line editing unchanged), for secrets; 0 echoes the characters again.
void UARTEchoMask(unsigned char mask);
void UARTStdioIntHandler(void);

enum { UART_TX_BUFFER_SIZE = 1024, UART_RX_BUFFER_SIZE = 2048 };
