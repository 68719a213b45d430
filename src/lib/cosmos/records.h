// Request records of simulate and sign_and_broadcast, read by the one record reader
// (lib/core/records.h): fields in declaration order; and their result
// records, written by the one result writer (lib/core/record_writer.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/core/records.h"
#include "vault/sign/cosmos_tx.h"
#include "vault/secret.h"

namespace morv {

// The sign intent as a request carries it: the action's kind and its fields,
// every one still text (numbers as decimal texts, addresses unchecked). Read
// by its own rules (see read_value below); its number texts are parsed later,
// by the command, into the signer's vault::cosmos::Intent, whose alternatives
// these are, in the same order.
struct IntentPayload {
  struct Send {
    std::string to, denom, amount;
  };
  struct Delegate {
    std::string validator, denom, amount;
  };
  struct Claim {
    std::vector<std::string> validators;
  };
  struct IbcTransfer {
    std::string source_channel, receiver, denom, amount, timeout_timestamp;
  };
  struct IcaWithdrawReward {
    std::string controller_port, channel_id, host_account, validator, denom;
  };
  struct VenueJoin {
    std::string channel_id, sender_ica, pool_id, token_in_denom, token_in_amount, share_out_min_amount;
  };
  struct IcaSendHome {
    std::string controller_port, channel_id, host_account, denom, gross_amount;
  };
  struct UserSwap {
    std::string source_amount, target_asset, recipient, min_output;
  };
  struct ClaimYield {
    std::vector<std::string> denoms;  // absent in the request = empty
  };

  // Alternatives in the order of vault::cosmos::Intent's, and of kIntentKinds.
  using Value =
      std::variant<Send, Delegate, Claim, IbcTransfer, IcaWithdrawReward, VenueJoin, IcaSendHome, UserSwap, ClaimYield>;
  Value value;
};

// The "kind" text of each IntentPayload alternative, at the alternative's
// index. (A refusal lists the kinds in an order of its own, records.cpp.)
inline constexpr std::array<std::string_view, 9> kIntentKinds = {
    "send",      "delegate",    "claim",    "ibctransfer", "icawithdrawreward",
    "venuejoin", "icasendhome", "userswap", "claimyield",
};
static_assert(kIntentKinds.size() == std::variant_size_v<IntentPayload::Value>);
static_assert(std::variant_size_v<IntentPayload::Value> == std::variant_size_v<vault::cosmos::Intent::Value>);

struct SignRequest {
  std::string prefix, rest, chain_id, account_number, sequence, fee_denom, fee_amount, gas_limit, memo;
  IntentPayload intent;
  std::optional<std::string> fee_granter;
  std::optional<std::string> rpc;
  // The signer the review showed: account index and address under `prefix`.
  // Given by name only: the array form ends with `rpc`.
  std::optional<std::string> signer_index, signer_address;
};

struct SimulateRequest {
  std::string prefix, rest, chain_id, account_number, sequence, fee_denom;
  IntentPayload intent;
};

// Readers of the records that appear inside other records.
// The sign intent: an object tagged by "kind" ({"kind":"send","to":..}) or an
// array holding the kind and then the kind's fields in declaration order.
// The kind is read first and decides which members are fields; the fields
// then follow the record rules of lib/core/records.h (members in byte order,
// a repeated field refused, missing fields in declaration order; "denoms"
// may be left out). Refusals: "invalid type: {}, expected internally tagged
// enum IntentPayload", "missing field `kind`", "duplicate field `kind`",
// "invalid type: {}, expected variant identifier", "unknown variant,
// expected one of `send`, ..." (what was found is never named) and, in the array form, "invalid length {},
// expected struct variant IntentPayload::Send with 3 elements" (too few
// fields) or "invalid length {}, expected 3 elements in sequence" (too
// many), counting the elements after the kind.
Result<void> read_value(const json_strict::Ref& in, IntentPayload& out);

// The node's gas figure of a simulation, as the node wrote it.
struct SimulateResult {
  std::string gas_used;
};

// What became of a broadcast transaction.
struct BroadcastResult {
  std::string txhash;      // as the node reported it; may be empty
  std::uint32_t code = 0;  // check code, or delivery code once found in a block; 0 = success
  std::string raw_log;
  bool pending = false;  // accepted, but not seen in a block within the polling window
};

}  // namespace morv
