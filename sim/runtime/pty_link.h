// A stable name for a pseudo-terminal: a symbolic link that a terminal
// program or a script can open before the simulator starts and again after
// it restarts.
#pragma once
#include <string>

// Makes link a symbolic link to target, atomically (a new link beside it is
// renamed over the old one, so a program watching link never sees it
// missing). An existing link is replaced; anything else at link is refused
// and left alone. False with the reason in *error.
bool pty_link_make(const std::string &target, const std::string &link, std::string *error);

// Removes link if it still points to target (another simulator may have
// taken the name since).
void pty_link_remove(const std::string &target, const std::string &link);
