// Miner commands. This build carries no mining worker: a readable start
// request is refused with the fixed text the Mine page recognises, nothing
// ever runs, and stopping is always fine.
#include "lib/miner/commands.h"
#include "lib/miner/records.h"

namespace morv {
namespace {

constexpr std::string_view kNotBuilt = "native miner is not built into this binary";

// The request has been read (and so checked) by the dispatcher.
CommandResult miner_start(CommandContext&, Args&) { return fail(std::string(kNotBuilt)); }

CommandResult miner_stop(CommandContext&, Args&) { return CommandResult::success(nullptr); }

CommandResult miner_running(CommandContext&, Args&) { return CommandResult::success(false); }

}  // namespace

void add_miner_commands(std::vector<CommandSpec>& t) {
  t.push_back({"miner_start",
               {arg::record<MinerStartReq>("req", "record MinerStartReq")},
               Input::none,
               "null",
               Mode::main,
               false,
               &miner_start});
  t.push_back({"miner_stop", {}, Input::none, "null", Mode::main, false, &miner_stop});
  t.push_back({"miner_running", {}, Input::none, "boolean", Mode::main, false, &miner_running});
}

}  // namespace morv
