// Console routines over the console port: formatted output, key and line
// input with and without time limits, time display and date entry.
#pragma once
#include <stdint.h>
#include <time.h>

typedef uint32_t rtc_time_t;  // RTC seconds since 1900

// The debug channel: 0 after reset; 1 lets dbg_printf print and opens the
// main menu's hidden items.
extern int dbg_flag;

int uprintf(const unsigned char *format, ...);
// As uprintf while dbg_flag is 1; nothing otherwise.
int dbg_printf(const unsigned char *format, ...);
unsigned char get_key(void);
unsigned char kbhit(void);
int getchar_timed(int timeout);
int getUserInput(unsigned char *userInputBuffer, int userInputBufferSize);
int getUserInputTimeLimit(unsigned char *userInputBuffer, int userInputBufferSize, int timeLimit);
int yesOrNoMenuChoice(const unsigned char *prompt, int default_response);
void printCurrentTime(void);
void print_time_t_Time(rtc_time_t time);
rtc_time_t getDateAndTime(void);
// Checks one date-and-time line as the dialogue does: 0 with *out set when
// accepted, 1 for a wrong length (the dialogue prints its message), 2 for any
// other format or range failure.
int parseDateAndTime(const char *line, rtc_time_t *out);

// Plain-text conveniences over uprintf's unsigned char interface.
#define UPRINTF(...) uprintf((const unsigned char *)__VA_ARGS__)
#define DBG_PRINTF(...) dbg_printf((const unsigned char *)__VA_ARGS__)
