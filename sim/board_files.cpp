/*
 * Writes the new contents to a sibling temporary file and renames it over the target, so a failed
 * write leaves the old file as it was.
 */
#include "board_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool replace_file(const std::string &path, const std::string &contents, std::string *error,
                  const std::function<void()> &before_rename) {
    // The suffix keeps the temporary file in the target's directory, since rename cannot cross
    // file systems.
    const std::string tmp = path + ".new";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = "cannot write " + tmp + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A zero return sets no errno, so it is reported as a full disk.
        if (n <= 0) {
            *error = "cannot write " + tmp + ": " + std::strerror(n < 0 ? errno : ENOSPC);
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        // A write may be short: if 6 of 10 bytes go out, the next pass sends 4 from offset 6.
        done += size_t(n);
    }
    if (::close(fd) != 0) {
        *error = "cannot write " + tmp + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    // At this point the new file is complete and closed, while path still has its old contents.
    if (before_rename) before_rename();
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        *error = "cannot replace " + path + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}
