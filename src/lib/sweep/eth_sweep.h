// The emergency sweep on an EVM chain: the whole native balance of the active
// account, less exactly the gas a plain transfer can cost, in one EIP-1559
// transfer to the stored safe Ethereum address.
#pragma once

#include "lib/core/commands.h"

namespace morv {

// Gas of a plain value transfer, and so of the sweep.
inline constexpr unsigned kSweepGasLimit = 21'000;

// Body of `emergency_sweep_eth` {rpc: optional custom endpoint}. The result
// {to, value_wei, hash, error}; refusals once the value is known (nothing to
// sweep, over the single-transaction cap, a safe address holding code) and the
// node's refusal of the transfer are in its `error`. Nothing is signed unless
// the account whose balance was read is still the active one at signing.
CommandResult emergency_sweep_eth(CommandContext& ctx, Args& args);

}  // namespace morv
