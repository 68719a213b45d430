// Request records of the Ethereum commands, read by the one record reader
// (lib/core/records.h): fields in declaration order; and their result
// records, written by the one result writer (lib/core/record_writer.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/core/records.h"
#include "vault/secret.h"

namespace morv {

struct EthTxRequest {
  std::string chain_id, nonce, max_priority_fee_per_gas, max_fee_per_gas, gas_limit, to, value, data;
  std::optional<std::string> rpc;
  // The signer the review showed: account index and Ethereum address. Given
  // by name only: the array form ends with `rpc`.
  std::optional<std::string> signer_index, signer_address;
};

struct EthEstimateRequest {
  std::string from, to, value, data;
  std::optional<std::string> rpc;
};

// What a transaction needs to be built, the figures as decimal text, and
// the account's nonce counting mined transactions only (`latest_nonce`, ""
// when the node could not give it), which tells whether a nonce is spent.
struct EthAccountInfo {
  std::string chain_id, nonce, balance_wei, base_fee_wei, max_priority_wei;
  bool code_present = false;
  std::string latest_nonce;
};

// The hash a signed transaction was sent under.
struct EthSendResult {
  std::string hash;
};

// What a node knows of a sent transaction; the members after `state` only
// while the node knows it (left out otherwise).
struct EthTxStatus {
  std::string state;  // "mined", "failed", "pending" or "unknown"
  // Set for every state but "unknown"; `to` is "" for a contract creation
  // and `chain_id` "" when the transaction names none.
  std::optional<std::string> from, nonce, to, value, data, chain_id;
};

}  // namespace morv
