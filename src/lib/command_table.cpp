/*
 * Gathers every feature's commands into one vector by letting each folder append its own, so the
 * call order below is the table order.
 */
#include "lib/command_table.h"

#include "lib/accounts/commands.h"
#include "lib/basis/commands.h"
#include "lib/cosmos/commands.h"
#include "lib/credentials/commands.h"
#include "lib/eth/commands.h"
#include "lib/liquid/commands.h"
#include "lib/miner/commands.h"
#include "lib/provider/commands.h"
#include "lib/sweep/commands.h"
#include "lib/update/commands.h"
#include "lib/vault/commands.h"

namespace morv {

const std::vector<CommandSpec>& command_table() {
  // Built once on the first call, which C++ makes thread-safe; later calls return the same vector,
  // so the reference stays valid.
  static const std::vector<CommandSpec> table = [] {
    std::vector<CommandSpec> t;
    add_update_commands(t);
    add_vault_commands(t);
    add_account_commands(t);
    add_eth_commands(t);
    add_basis_commands(t);
    add_cosmos_commands(t);
    add_sweep_commands(t);
    add_liquid_commands(t);
    add_provider_commands(t);
    add_miner_commands(t);
    add_credential_commands(t);
    return t;
  }();
  return table;
}

}  // namespace morv
