// Cosmos simulation, signing and broadcast commands.
#include "lib/cosmos/commands.h"

namespace morv {

void add_cosmos_commands(std::vector<CommandSpec>& t) {
  t.push_back({"simulate", {arg::record<SimulateRequest>("req", "record SimulateRequest")}, Input::state,
               "record SimulateResult", Mode::task, true, &not_available});
  t.push_back({"sign_and_broadcast", {arg::record<SignRequest>("req", "record SignRequest")}, Input::state,
               "record BroadcastResult", Mode::task, true, &not_available});
}

}  // namespace morv
