// Command-line splitter of the file shell: cuts a line into words at spaces
// and runs the handler of the table entry named by the first word.
#pragma once

typedef int (*CmdLineHandler)(int argc, char *argv[]);

struct CmdLineEntry {
    const char *name;        // command word; null ends the table
    CmdLineHandler handler;  // 0, an FRESULT code, or a negative shell code
    const char *help;        // help text, printed right after the word
};

// The table CmdLineProcess searches, in order (defined by the shell).
extern const CmdLineEntry cmd_table[];

enum {
    CMDLINE_MAX_ARGS = 8,        // words per line, the command included
    CMDLINE_BAD_CMD = -1,        // empty line or unknown command
    CMDLINE_TOO_MANY_ARGS = -2,  // a ninth word
};

// Splits line in place (every space becomes a zero byte) and calls the
// handler of the first entry whose word equals the first word (case matters).
// Returns the handler's result, CMDLINE_BAD_CMD or CMDLINE_TOO_MANY_ARGS.
int CmdLineProcess(char *line);
