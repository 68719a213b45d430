// Miner commands.
#include "lib/miner/commands.h"

namespace morv {

void add_miner_commands(std::vector<CommandSpec>& t) {
  t.push_back({"miner_start", {arg::record<MinerStartReq>("req", "record MinerStartReq")}, Input::none, "null",
               Mode::main, false, &not_available});
  t.push_back({"miner_stop", {}, Input::none, "null", Mode::main, false, &not_available});
  t.push_back({"miner_running", {}, Input::none, "boolean", Mode::main, false, &not_available});
}

}  // namespace morv
