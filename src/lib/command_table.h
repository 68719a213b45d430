// The command table: every named command of the page, each declared once by
// the folder of its feature.
#pragma once

#include <vector>

#include "lib/core/commands.h"

namespace morv {

// The whole table (50 commands), in the order the features add them.
const std::vector<CommandSpec>& command_table();

}  // namespace morv
