// Commands of the operating system's credential store.
#pragma once

#include <vector>

#include "lib/core/commands.h"

namespace morv {

// Appends this feature's commands to the command table.
void add_credential_commands(std::vector<CommandSpec>& table);

}  // namespace morv
