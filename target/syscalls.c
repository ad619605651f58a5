/* The few system calls the C library's formatter can reach. Number
   formatting may take small blocks from a fixed 2 KiB heap; nothing else
   allocates. There is no file system at this level. */
#include <errno.h>
#include <stddef.h>
#include <sys/stat.h>

extern char _heap_start, _heap_end;
static char *heap_top = &_heap_start;

void *_sbrk(ptrdiff_t increment) {
    if (heap_top + increment > &_heap_end || heap_top + increment < &_heap_start) {
        errno = ENOMEM;
        return (void *)-1;
    }
    char *previous = heap_top;
    heap_top += increment;
    return previous;
}

int _write(int fd, const void *buf, size_t len) { (void)fd; (void)buf; return (int)len; }
int _read(int fd, void *buf, size_t len) { (void)fd; (void)buf; (void)len; return 0; }
int _close(int fd) { (void)fd; return -1; }
int _lseek(int fd, int offset, int whence) { (void)fd; (void)offset; (void)whence; return 0; }
int _fstat(int fd, struct stat *st) { (void)fd; st->st_mode = S_IFCHR; return 0; }
int _isatty(int fd) { (void)fd; return 1; }
int _getpid(void) { return 1; }
int _kill(int pid, int sig) { (void)pid; (void)sig; errno = EINVAL; return -1; }
void _exit(int status) { (void)status; for (;;) { } }
