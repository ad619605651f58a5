// The board directory and the devices around the processor: what a new board
// holds, what is saved between runs, and which outside devices are wired to
// which bus. Options for those devices are parsed here too.
#pragma once
#include <string>

#include "base/sysdata.h"
#include "board/device_group.h"

class World;
class Board;


// Parses an option of the outside devices at argv[*i]; false if unknown. A
// malformed one gives the reason in *error.
bool sim_extra_option(World &w, int argc, char **argv, int *i, std::string *error);
std::string sim_extra_usage(const World &w);
// Creates or opens the board directory and loads the persistent state.
bool sim_setup_board(World &w, const SimOptions &opt, void (*factory)(systemData *), bool realtime,
                     std::string *error);
// Saves the battery-backed state.
void sim_save_board(World &w, const SimOptions &opt);
std::string sim_stats_json(World &w);
