/*
 * Publishes a terminal under a fixed link name and withdraws it again, touching the name only
 * while it is a symbolic link.
 */
#include "runtime/pty_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool pty_link_make(const std::string &target, const std::string &link, std::string *error) {
    struct stat st;
    // lstat looks at the link itself, so a link whose target is gone can still be replaced.
    if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        *error = link + " exists and is not a symbolic link";
        return false;
    }
    const std::string tmp = link + ".new" + std::to_string(getpid());
    // symlink fails on an existing name, so a leftover with this process id is cleared first.
    unlink(tmp.c_str());
    if (symlink(target.c_str(), tmp.c_str()) != 0) {
        *error = "cannot make " + link + ": " + std::strerror(errno);
        return false;
    }
    if (std::rename(tmp.c_str(), link.c_str()) != 0) {
        *error = "cannot make " + link + ": " + std::strerror(errno);
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

void pty_link_remove(const std::string &target, const std::string &link) {
    char buf[4096];
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    // readlink adds no terminating zero, so the length comes from n.
    if (n > 0 && std::string(buf, size_t(n)) == target) unlink(link.c_str());
}
