// What a Cosmos transaction is to do, and under which chain and fee
// parameters it is signed: the records the Cosmos signer (Vault::sign,
// Vault::sign_for_simulate in vault.h) takes. Plain data: no function here
// touches a key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vault/encoding.h"

namespace vault::cosmos {

// Coin amounts.
using encoding::u128;

// The alternatives of Intent, named Intent::Send and so on. Declared outside
// Intent so that their default values count when the variant is formed.
namespace intents {
struct Send {
  std::string to, denom;
  u128 amount = 0;
};
struct Delegate {
  std::string validator, denom;
  u128 amount = 0;
};
struct Claim {
  std::vector<std::string> validators;
};
struct IbcTransfer {
  std::string source_channel, receiver, denom;
  u128 amount = 0;
  std::uint64_t timeout_timestamp = 0;  // nanoseconds since the Unix epoch
};
struct IcaWithdrawReward {
  std::string controller_port, channel_id, host_account, validator, denom;
};
struct VenueJoin {
  std::string channel_id, sender_ica;
  std::uint64_t pool_id = 0;
  std::string token_in_denom, token_in_amount, share_out_min_amount;
};
struct IcaSendHome {
  std::string controller_port, channel_id, host_account, denom;
  std::uint64_t gross_amount = 0;
};
struct UserSwap {
  u128 source_amount = 0;
  std::string target_asset, recipient;
  u128 min_output = 0;
};
struct ClaimYield {
  std::vector<std::string> denoms;
};
}  // namespace intents

// The signer's intent: what to sign, its numbers parsed. Every field keeps
// the name of the request's intent field it comes from.
struct Intent {
  using Send = intents::Send;
  using Delegate = intents::Delegate;
  using Claim = intents::Claim;
  using IbcTransfer = intents::IbcTransfer;
  using IcaWithdrawReward = intents::IcaWithdrawReward;
  using VenueJoin = intents::VenueJoin;
  using IcaSendHome = intents::IcaSendHome;
  using UserSwap = intents::UserSwap;
  using ClaimYield = intents::ClaimYield;

  using Value =
      std::variant<Send, Delegate, Claim, IbcTransfer, IcaWithdrawReward, VenueJoin, IcaSendHome, UserSwap, ClaimYield>;
  Value value;
};

// Chain and fee parameters of a transaction to broadcast.
struct ChainParams {
  std::string chain_id;
  std::uint64_t account_number = 0;
  std::uint64_t sequence = 0;
  std::string fee_denom;
  u128 fee_amount = 0;
  std::uint64_t gas_limit = 0;
  std::string memo;
  // No granter when absent or empty.
  std::optional<std::string> fee_granter;
};

// Parameters of a transaction signed only to estimate its gas: its fee amount
// and gas limit are zero and its memo is empty.
struct SimParams {
  std::string chain_id;
  std::uint64_t account_number = 0;
  std::uint64_t sequence = 0;
  std::string fee_denom;
};

}  // namespace vault::cosmos
