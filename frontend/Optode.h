// The Optode instrument port: a serial port with a 128-byte transmit ring and
// a 2048-byte receive ring.
#pragma once
#include <stdint.h>

void Optode_UARTConfig(uint32_t ui32PortNum, uint32_t ui32Baud, uint32_t ui32SrcClock);
void Optode_UARTEchoSet(unsigned char bEnable);
unsigned char Optode_UARTgetc(void);
int Optode_UARTRxBytesAvail(void);
void Optode_UARTFlushRx(void);
void Optode_UARTFlushTx(unsigned char bDiscard);
int Optode_putc(const unsigned char c);
void Optode_UARTIntHandler(void);

// Optode power: PD1 own, PK3 shared with the CTD.
void openOptode(void);
void closeOptode(void);
