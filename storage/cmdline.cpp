/*
 * Splits a line in one pass, keeping pointers into the caller's buffer, then searches the command
 * table for the first word.
 */
#include "storage/cmdline.h"

#include <string.h>

static char *argv_words[CMDLINE_MAX_ARGS];

int CmdLineProcess(char *line) {
    int argc = 0;
    bool word_start = true;
    for (char *p = line; *p; p++) {
        if (*p == ' ') {
            *p = 0;
            word_start = true;
        } else if (word_start) {
            // Tested before the store, so a ninth word never lands past the array.
            if (argc == CMDLINE_MAX_ARGS) return CMDLINE_TOO_MANY_ARGS;
            argv_words[argc++] = p;
            word_start = false;
        }
    }
    if (argc == 0) return CMDLINE_BAD_CMD;
    for (const CmdLineEntry *e = cmd_table; e->name; e++)
        if (strcmp(argv_words[0], e->name) == 0) return e->handler(argc, argv_words);
    return CMDLINE_BAD_CMD;
}
