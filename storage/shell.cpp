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

// Runs an interactive command line on the UART console for working with files on a FAT volume.
// viewFiles prompts, reads a line into cmd_buf and hands it to CmdLineProcess, whose status tells
// it to leave, to print a parser message or to name a FAT result. Handlers such as Cmd_rm build a
// path, call FatFs and return its result for viewFiles to report. A return of 0 also covers bad
// usage and overlong paths, whose message is already out. The handlers share static buffers and
// file system objects, so they must not run concurrently.
enum { PATH_BUF_SIZE = 80, CMD_BUF_SIZE = 64, CAT_CHUNK = 79, SHELL_EXIT = -5 };

// Written by Cmd_cd alone. Both "/" and the empty string stand for the root, and build_path turns
// either into "/name".
static char cwd_buf[PATH_BUF_SIZE] = "/";
static char tmp_buf[PATH_BUF_SIZE];
static char cmd_buf[CMD_BUF_SIZE];
static DIR dir_object;
static FILINFO file_info;
static FIL file_object;


// Builds the current directory joined with name in out (PATH_BUF_SIZE
// bytes). False, with the message printed, when the result would not fit.
static bool build_path(char *out, const char *name) {
    // The 2 covers the separator and the terminating zero: "/logs" with a 73-character name needs
    // 5 + 1 + 73 + 1 = 80 bytes and just fits.
    if (strlen(cwd_buf) + strlen(name) + 2 > PATH_BUF_SIZE) {
        UPRINTF("Resulting path name is too long\n");
        return false;
    }
    strcpy(out, cwd_buf);
    if (strcmp(cwd_buf, "/") != 0) strcat(out, "/");
    strcat(out, name);
    return true;
}

// Commands that need more words than they were given print their usage.
static bool has_args(int argc, int needed, const char *usage) {
    // argc counts the command word too, so mv with needed = 2 wants an argc of at least 3. Extra
    // words are ignored.
    if (argc > needed) return true;
    UPRINTF("Usage: %s\n", usage);
    return false;
}

static int Cmd_help(int, char *[]) {
    UPRINTF("\nAvailable commands\n"
            "------------------\n");
    for (const CmdLineEntry *e = cmd_table; e->name; e++) {
        UARTTxWaitRoom(80);
        UPRINTF("%s%s\n", e->name, e->help);
    }
    return 0;
}

static int Cmd_ls(int, char *[]) {
    FRESULT res = f_opendir(&dir_object, cwd_buf);
    if (res != FR_OK) return res;
    unsigned files = 0, dirs = 0;
    UPRINTF("\n");
    for (;;) {
        res = f_readdir(&dir_object, &file_info);
        if (res != FR_OK) return res;
        // FatFs marks the end of the directory with an empty name, not with an error.
        if (file_info.fname[0] == 0) break;
        const BYTE a = file_info.fattrib;
        if (a & AM_DIR) dirs++;
        else files++;
        UARTTxWaitRoom(80);
        // FAT packs the date as year since 1980, month and day in 7, 4 and 5 bits: 0x5A2F prints
        // as 2025/01/15. The time holds hours above bit 10 and minutes in bits 5 to 10; the
        // seconds are not shown.
        UPRINTF("%c%c%c%c%c %u/%02u/%02u %02u:%02u %9u  %s\n", (a & AM_DIR) ? 'D' : '-', (a & AM_RDO) ? 'R' : '-',
                (a & AM_HID) ? 'H' : '-', (a & AM_SYS) ? 'S' : '-', (a & AM_ARC) ? 'A' : '-',
                (unsigned)((file_info.fdate >> 9) + 1980), (unsigned)((file_info.fdate >> 5) & 15),
                (unsigned)(file_info.fdate & 31), (unsigned)(file_info.ftime >> 11),
                (unsigned)((file_info.ftime >> 5) & 63), (unsigned)file_info.fsize, file_info.fname);
    }
    UARTTxWaitRoom(80);
    UPRINTF("\n%4u File(s)\n%4u Dir(s)", files, dirs);
    DWORD free_clusters;
    FATFS *fs;
    res = f_getfree("/", &free_clusters, &fs);
    if (res != FR_OK) {
        // No line feed here: the error line from viewFiles continues this one.
        UPRINTF("\n\nf_getfree error! ");
        return res;
    }
    UARTTxWaitRoom(80);
    // Clusters times sectors per cluster, halved, gives K for 512-byte sectors: 1000 clusters of
    // 64 sectors are 32000K. Multiplying first keeps one-sector clusters from rounding to 0.
    UPRINTF("\n%10uK bytes free\n", (unsigned)((uint32_t)free_clusters * fs->csize / 2));
    return 0;
}

static int Cmd_mkdir(int argc, char *argv[]) {
    if (!has_args(argc, 1, "mkdir DIR")) return 0;
    if (!build_path(tmp_buf, argv[1])) return 0;
    const FRESULT res = f_mkdir(tmp_buf);
    if (res != FR_OK) {
        UPRINTF("\n");
        return res;
    }
    return 0;
}

static int Cmd_cd(int argc, char *argv[]) {
    if (!has_args(argc, 1, "cd DIR")) return 0;
    const char *arg = argv[1];
    // Only the ".." branch works on this copy; the other two overwrite it.
    strcpy(tmp_buf, cwd_buf);
    if (arg[0] == '/') {
        if (strlen(arg) + 1 > PATH_BUF_SIZE) {
            UPRINTF("Resulting path name is too long\n");
            return 0;
        }
        strcpy(tmp_buf, arg);
    } else if (strcmp(arg, "..") == 0) {
        // Cut the last component; "/x" gives "/", and "/" the empty string.
        size_t i = strlen(tmp_buf);
        if (i > 0) {
            i--;
            while (tmp_buf[i] != '/' && i > 1) i--;
            tmp_buf[i] = 0;
        }
    } else if (!build_path(tmp_buf, arg)) {
        return 0;
    }
    // Opening the directory proves that it exists before cwd_buf changes, so a failed cd leaves
    // the current directory as it was.
    const FRESULT res = f_opendir(&dir_object, tmp_buf);
    if (res != FR_OK) {
        UPRINTF("cd: %s\n", tmp_buf);
        return res;
    }
    strcpy(cwd_buf, tmp_buf);
    return 0;
}

static int Cmd_pwd(int, char *[]) {
    UPRINTF("%s\n", cwd_buf);
    return 0;
}

static int Cmd_cat(int argc, char *argv[]) {
    if (!has_args(argc, 1, "cat FILE")) return 0;
    if (!build_path(tmp_buf, argv[1])) return 0;
    FRESULT res = f_open(&file_object, tmp_buf, FA_READ);
    if (res != FR_OK) return res;
    for (;;) {
        UINT got = 0;
        // The path is no longer needed once the file is open, so tmp_buf now takes the data: 79
        // bytes plus the zero fill its 80.
        res = f_read(&file_object, tmp_buf, CAT_CHUNK, &got);
        if (res != FR_OK) {
            UPRINTF("\n");
            f_close(&file_object);
            return res;
        }
        tmp_buf[got] = 0;
        // Room for a whole chunk, each line feed going out as two bytes.
        UARTTxWaitRoom(80 - got + UARTTxBytesNeeded(tmp_buf, got));
        UPRINTF("%s", tmp_buf);
        // A short read means the end of the file: 200 bytes arrive as 79, 79 and 42, while 158
        // bytes take a third, empty read. A key press stops the listing between chunks.
        if (got < CAT_CHUNK || kbhit()) break;
    }
    f_close(&file_object);
    return 0;
}

static int Cmd_rm(int argc, char *argv[]) {
    if (!has_args(argc, 1, "rm NAME")) return 0;
    if (!build_path(tmp_buf, argv[1])) return 0;
    const FRESULT res = f_unlink(tmp_buf);
    if (res != FR_OK) {
        UPRINTF("\n");
        return res;
    }
    return 0;
}

static int Cmd_mv(int argc, char *argv[]) {
    if (!has_args(argc, 2, "mv OLD NEW")) return 0;
    // Two paths are needed at once, so the shared tmp_buf would not do.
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
    // A result of -1 becomes 255, which viewFiles prints as an unknown error code.
    return result < 0 ? (result & 0xFF) : result;
}

static int Cmd_exit(int, char *[]) { return SHELL_EXIT; }

// Cmd_help stops at the null name, so that entry must stay last. ymodem_receive needs no wrapper
// like Cmd_ys because it returns 0 on every path.
const CmdLineEntry cmd_table[] = {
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
        UPRINTF("\n%s> ", cwd_buf);
        getUserInput((unsigned char *)cmd_buf, sizeof cmd_buf);
        // One int carries both the parser's codes and the handler's result; FAT results are not
        // negative, so they cannot be mistaken for SHELL_EXIT.
        const int status = CmdLineProcess(cmd_buf);
        if (status == SHELL_EXIT) return;
        if (status == CMDLINE_BAD_CMD) UPRINTF("Bad command!\n");
        else if (status == CMDLINE_TOO_MANY_ARGS) UPRINTF("Too many arguments for command processor!\n");
        else if (status != 0) {
            const int code = status & 0xFF;  // a negative code names no result
            // The bound keeps the cast within the FRESULT names, of which FR_INVALID_PARAMETER is
            // taken as the last.
            UPRINTF("Command returned error code %s\n",
                    code <= FR_INVALID_PARAMETER ? StringFromFresult((FRESULT)code) : "UNKNOWN ERROR CODE");
        }
    }
}
