// Commands of accounts, addresses and the safe address.
#pragma once

#include <vector>

#include "lib/core/commands.h"

namespace morv {

// Appends this feature's commands to the command table.
void add_account_commands(std::vector<CommandSpec>& table);

}  // namespace morv
