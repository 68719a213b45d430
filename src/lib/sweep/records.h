// Request records of the emergency sweeps, read by the one record reader
// (lib/core/records.h): fields in declaration order.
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

}  // namespace morv
