// Console routines over the console port: formatted output, key and line
// input with and without time limits, time display and date entry.
#pragma once
#include <stdint.h>
#include <time.h>

#include "base/tick.h"

typedef uint32_t rtc_time_t;  // RTC seconds since 1900

// The debug channel: 0 after reset; 1 lets dbg_printf print and opens the
// main menu's hidden items.
extern int dbg_flag;

// The operator's inactivity limit. Every wait for an operator's line
// (get_key, getUserInput and the entries and dialogues over them) gives up
// once no byte has arrived for this many seconds (0: no limit): the
// registered expiry runs (the menus': the unit sleeps until a key), and when
// it returns (hibernation failed) the wait goes on with the limit afresh.
// The menu a wait belongs to sets the limit; a scope sets it for a menu's run.
void console_set_idle_limit(uint32_t seconds);
uint32_t console_idle_limit(void);
void console_set_idle_expiry(void (*expiry)(void));
// Runs the registered expiry (nothing when none is registered).
void console_idle_expired(void);
// Waits until a line ended by a carriage return is in the receive buffer;
// false once `idle_seconds` (0: no limit) have passed without a new byte.
bool console_wait_line(uint32_t idle_seconds);

struct ConsoleIdleScope {
    explicit ConsoleIdleScope(uint32_t seconds) : saved(console_idle_limit()) { console_set_idle_limit(seconds); }
    ~ConsoleIdleScope() { console_set_idle_limit(saved); }
    ConsoleIdleScope(const ConsoleIdleScope &) = delete;
    ConsoleIdleScope &operator=(const ConsoleIdleScope &) = delete;
    uint32_t saved;
};

// Watches a display or relay that runs until the operator types, with the
// idle limit counted from its start or the operator's last byte: once it has
// passed, check() runs the expiry (and when that returns, the limit starts
// again).
class OperatorWatch {
public:
    OperatorWatch();
    // The operator typed: the limit starts again.
    void restart() { idle_.restart(); }
    void check();
    // True once a byte waits; otherwise checks the limit.
    bool keystroke();

private:
    RtcDeadline idle_;
};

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
