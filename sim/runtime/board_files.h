// Files of the board directory. Each is replaced whole: the new contents go
// to a temporary file beside it, which is then renamed over the old one, so a
// simulator stopped at any moment (even by SIGKILL) leaves either the old or
// the new file, never a part of one.
#pragma once
#include <functional>
#include <string>

// Replaces path with contents. On failure gives the reason in *error and
// leaves the old file. before_rename, if set, runs between the write and the
// rename (tests stop the process there).
bool replace_file(const std::string &path, const std::string &contents, std::string *error,
                  const std::function<void()> &before_rename = nullptr);

// Holds the board directory for this process (a lock on DIR/lock, which
// names the holder's process id) until the process ends. False, with the
// holder named in *error, when another simulator has it.
bool lock_board(const std::string &dir, std::string *error);
