// Commands of the emergency sweeps.
#pragma once

#include <vector>

#include "lib/core/commands.h"

namespace morv {

// Appends this feature's commands to the command table.
void add_sweep_commands(std::vector<CommandSpec>& table);

}  // namespace morv
