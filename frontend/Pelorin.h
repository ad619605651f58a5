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

// Like Pelorin_UARTgets, but gives up when no line end arrives within
// `ticks` 10 ms ticks: returns -1 then, with the characters read so far stored.
int Pelorin_UARTgetsLimit(unsigned char *pcBuf, uint32_t ui32Len, uint32_t ticks);

// The CTD instrument: power switches (PD0 own, PK3 shared with the optode)
// and the sample dialogue.
enum { PELORIN_BUFF_SIZE = 128, PELORIN_LINE_LIMIT_TICKS = 100 };
extern unsigned char Pelorin_buff[PELORIN_BUFF_SIZE];
void openPelorin(void);
void closePelorin(void);
void pollPelorin(void);
// How a reply read ended: a line, nothing waiting, or a reply whose line end
// did not arrive within PELORIN_LINE_LIMIT_TICKS (discarded).
enum PelorinReply { PELORIN_LINE, PELORIN_NO_REPLY, PELORIN_NO_LINE_END };
// Reads the reply line into Pelorin_buff with commas turned into tabs. No
// reply, or a reply whose line end does not arrive within 1 s, gives
// "NAN\tNAN\tNAN\tNAN\tNAN"; characters past the 127th are dropped.
PelorinReply parsePelorinData(void);
