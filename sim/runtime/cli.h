// The simulator's own messages and command-line values: every message that
// repeats something the user typed (an option, a file name, a scenario line)
// shows control bytes escaped, so a stray byte cannot drive the terminal.
#pragma once
#include <string>

// text with control bytes, DEL, C1 controls and bytes that are not UTF-8
// written as \t, \n, \r or \xHH; printable UTF-8 is kept as it is.
std::string printable(const std::string &text);

// "corvanel-sim: " + printable(message) on stderr, one line.
void sim_message(const std::string &message);

// The value of the option at argv[*i] (advancing *i over it). A missing
// value, or a next word that is itself an option ("--..."), is an error:
// "NAME needs a value (WHAT)".
bool option_value(int argc, char **argv, int *i, const char *what, std::string *value, std::string *error);

// Whether path is a file this process can open for reading; otherwise the
// reason ("No such file or directory", "Is a directory", ...).
bool readable_file(const std::string &path, std::string *reason);
