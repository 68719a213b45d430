// Emergency sweep commands.
#include "lib/sweep/commands.h"
#include "lib/sweep/eth_sweep.h"

#include "lib/sweep/cosmos_sweep.h"
#include "lib/sweep/records.h"

namespace morv {

void add_sweep_commands(std::vector<CommandSpec>& t) {
  // An argument's place in this list is the index its body reads it by: `legs` is
  // `args.get<std::vector<SweepLeg>>(0)`, so position and type must change in both places
  // together.
  t.push_back({"emergency_sweep",
               {arg::record_list<SweepLeg>("legs", "array of records SweepLeg")},
               Input::state,
               "array of SweepLegResult",
               Mode::task,
               true,
               &emergency_sweep});
  // `rpc` may be left out, so the body reads index 0 as an optional string.
  t.push_back({"emergency_sweep_eth",
               {arg::optional_string("rpc")},
               Input::state,
               "record EthSweepResult",
               Mode::task,
               true,
               &emergency_sweep_eth});
}

}  // namespace morv
