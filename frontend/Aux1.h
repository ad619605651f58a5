// The Aux1 instrument port: a serial port with a 1024-byte transmit ring and
// a 128-byte receive ring.
#pragma once
#include <stdint.h>

void AUX1_UARTConfig(uint32_t ui32PortNum, uint32_t ui32Baud, uint32_t ui32SrcClock);
void AUX1_UARTEchoSet(unsigned char bEnable);
unsigned char AUX1_UARTgetc(void);
int AUX1_UARTRxBytesAvail(void);
void AUX1_UARTFlushRx(void);
void AUX1_UARTFlushTx(unsigned char bDiscard);
void AUX1_UARTIntHandler(void);

// AUX1 power: PD4 own, PK4 shared with AUX2. Opening turns the port's echo off.
void Open_AUX1(void);
void Close_AUX1(void);
