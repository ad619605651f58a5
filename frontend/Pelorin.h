// The Pelorin instrument port: a serial port with a 128-byte transmit ring and
// a 2048-byte receive ring.
#pragma once
#include <stdint.h>

void Pelorin_UARTConfig(uint32_t ui32PortNum, uint32_t ui32Baud, uint32_t ui32SrcClock);
void Pelorin_UARTEchoSet(unsigned char bEnable);
unsigned char Pelorin_UARTgetc(void);
int Pelorin_UARTRxBytesAvail(void);
void Pelorin_UARTFlushRx(void);
void Pelorin_UARTFlushTx(unsigned char bDiscard);
int Pelorin_UARTwrite(const unsigned char *pcBuf, uint32_t ui32Len);
int Pelorin_UARTgets(unsigned char *pcBuf, uint32_t ui32Len);
int Pelorin_putc(const unsigned char c);
void Pelorin_UARTIntHandler(void);
