#include "storage/cmdline.h"

#include <string.h>

static char *g_ppcArgv[CMDLINE_MAX_ARGS];

int CmdLineProcess(char *line) {
    int argc = 0;
    bool word_start = true;
    for (char *p = line; *p; p++) {
        if (*p == ' ') {
            *p = 0;
            word_start = true;
        } else if (word_start) {
            if (argc == CMDLINE_MAX_ARGS) return CMDLINE_TOO_MANY_ARGS;
            g_ppcArgv[argc++] = p;
            word_start = false;
        }
    }
    if (argc == 0) return CMDLINE_BAD_CMD;
    for (const tCmdLineEntry *e = g_psCmdTable; e->pcCmd; e++)
        if (strcmp(g_ppcArgv[0], e->pcCmd) == 0) return e->pfnCmd(argc, g_ppcArgv);
    return CMDLINE_BAD_CMD;
}
