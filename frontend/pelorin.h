// The CTD (the Pelorin) on its instrument port: power and the sample
// dialogue.
#pragma once
#include <stdint.h>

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
