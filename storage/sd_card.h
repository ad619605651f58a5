// SD card services shared by the firmware: volume registration, formatted
// file output, result names, the error log and the file shell.
#pragma once
#include "storage/ff.h"

// Registers the card's FAT volume; prints "f_mount error: %s\n" on failure.
void Init_SDCard(void);
// Formatted write into an open file.
int sd_fprintf(FIL *fp, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Symbolic name of a FAT result, as every file error message prints it.
const char *StringFromFresult(FRESULT fresult);
// The error log's file name, in the card's root.
inline constexpr char ERROR_LOG_NAME[] = "Error.txt";
// Appends a time-stamped entry to the error log.
void error_store(const unsigned char *error_buff);
// The one report of a file operation's result: on failure, prints
// "<label> <head>: <result name>\n" ("<head>: ..." without a label) and,
// when `log` is given, appends `log` to the error log. Returns `res`.
FRESULT report_file_op(FRESULT res, const char *label, const char *head, const char *log);
// Why the card cannot take `name` (a name the data file name rule accepts)
// as the data file, in an operator's words ("a directory on the card has
// that name"), or null when it can: the card holds it as a directory or a
// read-only file, which no start could open for writing. A name the card
// does not hold, a file it may write, and a card that is missing or holds no
// volume (it may yet be inserted) are no refusal.
const char *data_file_card_refusal(const char *name);
// An operator's start with the data file `name`: when the card cannot take
// it, says so with what to do about it, and returns false.
bool data_file_card_ready(const char *name);
// The SD card file shell.
void viewFiles(void);
