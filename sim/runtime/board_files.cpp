/*
 * Replaces files as a whole and keeps a board directory to one process at a time. The temporary
 * name is fixed for a given path, so two writers of the same path would share it; simulators that
 * take the lock first cannot meet there.
 */
#include "runtime/board_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool replace_file(const std::string &path, const std::string &contents, std::string *error,
                  const std::function<void()> &before_rename) {
    const std::string tmp = path + ".new";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = "cannot write " + tmp + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < contents.size()) {
        // write may take only part of the data, so the loop goes on from done. A call interrupted
        // by a signal is repeated, and a return of 0 is reported as a full disk instead of looping
        // for ever.
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = "cannot write " + tmp + ": " + std::strerror(n < 0 ? errno : ENOSPC);
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += size_t(n);
    }
    // close can report a write error that write did not, so it is checked while the old file is
    // still in place.
    if (::close(fd) != 0) {
        *error = "cannot write " + tmp + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    if (before_rename) before_rename();
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        *error = "cannot replace " + path + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool lock_board(const std::string &dir, std::string *error) {
    const std::string path = dir + "/lock";
    // No O_TRUNC: until the lock is won, the file holds the other process's id, which the message
    // below reads.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        char buf[32] = {};
        const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
        const std::string pid = n > 0 ? std::string(buf, size_t(n)) : std::string("?\n");
        *error = "board " + dir + " is in use by another simulator (process " + pid.substr(0, pid.find('\n')) + ")";
        ::close(fd);
        return false;
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    // Emptied first, or a shorter id would leave old digits behind it: 99 written over 12345 would
    // be followed by a line "45".
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != ssize_t(pid.size())) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    return true;  // the descriptor stays open: the lock lasts as long as the process
}
