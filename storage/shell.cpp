// The file shell on the console: list, change and make directories, show,
// remove and rename files, and YMODEM transfers. The current directory is
// kept for the whole run, so it survives leaving and re-entering the shell.
#include <string.h>

#include "console/console_io.h"
#include "console/uartstdio.h"
#include "storage/sd_card.h"
#include "storage/cmdline.h"
#include "storage/ff.h"
#include "storage/ymodem.h"

enum { PATH_BUF_SIZE = 80, CMD_BUF_SIZE = 64, CAT_CHUNK = 79, SHELL_EXIT = -5 };

static char g_cCwdBuf[PATH_BUF_SIZE] = "/";
static char g_cTmpBuf[PATH_BUF_SIZE];
static char g_cCmdBuf[CMD_BUF_SIZE];
static DIR g_sDirObject;
static FILINFO g_sFileInfo;
static FIL g_sFileObject;


// Builds the current directory joined with name in out (PATH_BUF_SIZE
// bytes). False, with the message printed, when the result would not fit.
static bool build_path(char *out, const char *name) {
    if (strlen(g_cCwdBuf) + strlen(name) + 2 > PATH_BUF_SIZE) {
        UPRINTF("Resulting path name is too long\n");
        return false;
    }
    strcpy(out, g_cCwdBuf);
    if (strcmp(g_cCwdBuf, "/") != 0) strcat(out, "/");
    strcat(out, name);
    return true;
}

// Commands that need more words than they were given print their usage.
static bool has_args(int argc, int needed, const char *usage) {
    if (argc > needed) return true;
    UPRINTF("Usage: %s\n", usage);
    return false;
}

static int Cmd_help(int, char *[]) {
    UPRINTF("\nAvailable commands\n"
            "------------------\n");
    for (const tCmdLineEntry *e = g_psCmdTable; e->pcCmd; e++) {
        UARTTxWaitRoom(80);
        UPRINTF("%s%s\n", e->pcCmd, e->pcHelp);
    }
    return 0;
}

static int Cmd_ls(int, char *[]) {
    FRESULT res = f_opendir(&g_sDirObject, g_cCwdBuf);
    if (res != FR_OK) return res;
    unsigned files = 0, dirs = 0;
    UPRINTF("\n");
    for (;;) {
        res = f_readdir(&g_sDirObject, &g_sFileInfo);
        if (res != FR_OK) return res;
        if (g_sFileInfo.fname[0] == 0) break;
        const BYTE a = g_sFileInfo.fattrib;
        if (a & AM_DIR) dirs++;
        else files++;
        UARTTxWaitRoom(80);
        UPRINTF("%c%c%c%c%c %u/%02u/%02u %02u:%02u %9u  %s\n", (a & AM_DIR) ? 'D' : '-', (a & AM_RDO) ? 'R' : '-',
                (a & AM_HID) ? 'H' : '-', (a & AM_SYS) ? 'S' : '-', (a & AM_ARC) ? 'A' : '-',
                (unsigned)((g_sFileInfo.fdate >> 9) + 1980), (unsigned)((g_sFileInfo.fdate >> 5) & 15),
                (unsigned)(g_sFileInfo.fdate & 31), (unsigned)(g_sFileInfo.ftime >> 11),
                (unsigned)((g_sFileInfo.ftime >> 5) & 63), (unsigned)g_sFileInfo.fsize, g_sFileInfo.fname);
    }
    UARTTxWaitRoom(80);
    UPRINTF("\n%4u File(s)\n%4u Dir(s)", files, dirs);
    DWORD free_clusters;
    FATFS *fs;
    res = f_getfree("/", &free_clusters, &fs);
    if (res != FR_OK) {
        UPRINTF("\n\nf_getfree error! ");
        return res;
    }
    UARTTxWaitRoom(80);
    UPRINTF("\n%10uK bytes free\n", (unsigned)((uint32_t)free_clusters * fs->csize / 2));
    return 0;
}

static int Cmd_mkdir(int argc, char *argv[]) {
    if (!has_args(argc, 1, "mkdir DIR")) return 0;
    if (!build_path(g_cTmpBuf, argv[1])) return 0;
    const FRESULT res = f_mkdir(g_cTmpBuf);
    if (res != FR_OK) {
        UPRINTF("\n");
        return res;
    }
    return 0;
}

static int Cmd_cd(int argc, char *argv[]) {
    if (!has_args(argc, 1, "cd DIR")) return 0;
    const char *arg = argv[1];
    strcpy(g_cTmpBuf, g_cCwdBuf);
    if (arg[0] == '/') {
        if (strlen(arg) + 1 > PATH_BUF_SIZE) {
            UPRINTF("Resulting path name is too long\n");
            return 0;
        }
        strcpy(g_cTmpBuf, arg);
    } else if (strcmp(arg, "..") == 0) {
        // Cut the last component; "/x" gives "/", and "/" the empty string.
        size_t i = strlen(g_cTmpBuf);
        if (i > 0) {
            i--;
            while (g_cTmpBuf[i] != '/' && i > 1) i--;
            g_cTmpBuf[i] = 0;
        }
    } else if (!build_path(g_cTmpBuf, arg)) {
        return 0;
    }
    const FRESULT res = f_opendir(&g_sDirObject, g_cTmpBuf);
    if (res != FR_OK) {
        UPRINTF("cd: %s\n", g_cTmpBuf);
        return res;
    }
    strcpy(g_cCwdBuf, g_cTmpBuf);
    return 0;
}

static int Cmd_pwd(int, char *[]) {
    UPRINTF("%s\n", g_cCwdBuf);
    return 0;
}

static int Cmd_cat(int argc, char *argv[]) {
    if (!has_args(argc, 1, "cat FILE")) return 0;
    if (!build_path(g_cTmpBuf, argv[1])) return 0;
    FRESULT res = f_open(&g_sFileObject, g_cTmpBuf, FA_READ);
    if (res != FR_OK) return res;
    for (;;) {
        UINT got = 0;
        res = f_read(&g_sFileObject, g_cTmpBuf, CAT_CHUNK, &got);
        if (res != FR_OK) {
            UPRINTF("\n");
            f_close(&g_sFileObject);
            return res;
        }
        g_cTmpBuf[got] = 0;
        // Room for a whole chunk, each line feed going out as two bytes.
        UARTTxWaitRoom(80 - got + UARTTxBytesNeeded(g_cTmpBuf, got));
        UPRINTF("%s", g_cTmpBuf);
        if (got < CAT_CHUNK || kbhit()) break;
    }
    f_close(&g_sFileObject);
    return 0;
}

static int Cmd_rm(int argc, char *argv[]) {
    if (!has_args(argc, 1, "rm NAME")) return 0;
    if (!build_path(g_cTmpBuf, argv[1])) return 0;
    const FRESULT res = f_unlink(g_cTmpBuf);
    if (res != FR_OK) {
        UPRINTF("\n");
        return res;
    }
    return 0;
}

static int Cmd_mv(int argc, char *argv[]) {
    if (!has_args(argc, 2, "mv OLD NEW")) return 0;
    char from[PATH_BUF_SIZE], to[PATH_BUF_SIZE];
    if (!build_path(from, argv[1]) || !build_path(to, argv[2])) return 0;
    const FRESULT res = f_rename(from, to);
    if (res != FR_OK) {
        UPRINTF("\n");
        return res;
    }
    return 0;
}

// ymodem_send's -1 would read as the parser's "bad command": a failed send is
// reported as an error code instead (its low byte, which names no result).
static int Cmd_ys(int argc, char *argv[]) {
    const int result = ymodem_send(argc, argv);
    return result < 0 ? (result & 0xFF) : result;
}

static int Cmd_exit(int, char *[]) { return SHELL_EXIT; }

const tCmdLineEntry g_psCmdTable[] = {
    {"help", Cmd_help, "  : Display list of commands"},
    {"h", Cmd_help, "  : Alias for help"},
    {"?", Cmd_help, "  : Alias for help"},
    {"ls", Cmd_ls, "  : Display list of files"},
    {"mkdir", Cmd_mkdir, "  : Make new directory"},
    {"chdir", Cmd_cd, "  : Change directory"},
    {"cd", Cmd_cd, "  : Alias for chdir"},
    {"pwd", Cmd_pwd, "  : Display current working directory"},
    {"cat", Cmd_cat, "  : Display contents of a text file"},
    {"rm", Cmd_rm, "  : Remove a file or directory"},
    {"mv", Cmd_mv, "  : Rename or move a file or directory"},
    {"ys", Cmd_ys, "  : Send file via YMODEM"},
    {"yr", ymodem_receive, "  : Receive file via YMODEM"},
    {"exit", Cmd_exit, "  : Exit the file viewer"},
    {nullptr, nullptr, nullptr},
};

void viewFiles(void) {
    UPRINTF("\n\nUnix-like command line. Type 'help' for list of commands\n");
    for (;;) {
        UPRINTF("\n%s> ", g_cCwdBuf);
        getUserInput((unsigned char *)g_cCmdBuf, sizeof g_cCmdBuf);
        const int status = CmdLineProcess(g_cCmdBuf);
        if (status == SHELL_EXIT) return;
        if (status == CMDLINE_BAD_CMD) UPRINTF("Bad command!\n");
        else if (status == CMDLINE_TOO_MANY_ARGS) UPRINTF("Too many arguments for command processor!\n");
        else if (status != 0) {
            const int code = status & 0xFF;  // a negative code names no result
            UPRINTF("Command returned error code %s\n",
                    code <= FR_INVALID_PARAMETER ? StringFromFresult((FRESULT)code) : "UNKNOWN ERROR CODE");
        }
    }
}
