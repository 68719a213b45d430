// Request records of the emergency sweeps, read by the one record reader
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

struct SweepLeg {
  std::string prefix, rest, chain_id, account_number, sequence, denom, amount, fee_denom, fee_amount, gas_limit;
};

// What became of one leg.
struct SweepLegResult {
  std::string prefix;
  std::string denom;
  std::string to;                     // "" when it could not be derived
  bool ok = false;                    // accepted with code 0 and a hash
  std::optional<std::string> txhash;  // the node's hash when not empty
  std::optional<std::uint32_t> code;  // none without a broadcast result
  bool pending = false;
  std::optional<std::string> error;  // the failure, or the raw log of a non-zero code
};

// What became of the EVM sweep: the safe address, the value it moves (wei,
// decimal), and the hash it was sent under or why it was not sent.
struct EthSweepResult {
  std::string to;
  std::string value_wei;
  std::optional<std::string> hash;
  std::optional<std::string> error;
};

}  // namespace morv
