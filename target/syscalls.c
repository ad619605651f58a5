/* The few system calls the C library can reach. Nothing allocates: there is
   no heap (no _sbrk), so a C library function that would allocate fails to
   link. There is no file system at this level. */
#include <errno.h>
#include <stddef.h>
#include <sys/stat.h>

int _write(int fd, const void *buf, size_t len) { (void)fd; (void)buf; return (int)len; }
int _read(int fd, void *buf, size_t len) { (void)fd; (void)buf; (void)len; return 0; }
int _close(int fd) { (void)fd; return -1; }
int _lseek(int fd, int offset, int whence) { (void)fd; (void)offset; (void)whence; return 0; }
int _fstat(int fd, struct stat *st) { (void)fd; st->st_mode = S_IFCHR; return 0; }
int _isatty(int fd) { (void)fd; return 1; }
int _getpid(void) { return 1; }
/* errno itself: the C library's keeps it in a per-thread structure of 100
   bytes of initialised data; there is one thread here. */
int *__errno(void) {
    static int value;
    return &value;
}

int _kill(int pid, int sig) { (void)pid; (void)sig; errno = EINVAL; return -1; }
void _exit(int status) { (void)status; for (;;) { } }
