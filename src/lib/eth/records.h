// Request records of the Ethereum commands, read by the one record reader
// (lib/core/records.h): fields in declaration order.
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

}  // namespace morv
