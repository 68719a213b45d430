// Commands of the storage provider.
#pragma once

#include <vector>

#include "lib/core/commands.h"

namespace morv {

// Appends this feature's commands to the command table.
void add_provider_commands(std::vector<CommandSpec>& table);

}  // namespace morv
