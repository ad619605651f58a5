// The Aux2 instrument port: a serial port with a 1024-byte transmit ring and
// a 128-byte receive ring.
#pragma once
#include <stdint.h>

void AUX2_UARTConfig(uint32_t ui32PortNum, uint32_t ui32Baud, uint32_t ui32SrcClock);
void AUX2_UARTEchoSet(unsigned char bEnable);
unsigned char AUX2_UARTgetc(void);
int AUX2_UARTRxBytesAvail(void);
void AUX2_UARTFlushRx(void);
void AUX2_UARTFlushTx(unsigned char bDiscard);
void AUX2_UARTIntHandler(void);

// AUX2 power: PL7 own, PK4 shared with AUX1. Opening turns the port's echo off.
void Open_AUX2(void);
void Close_AUX2(void);
