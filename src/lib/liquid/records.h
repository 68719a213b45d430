// Request records of the liquid-staking commands, read by the one record reader
// (lib/core/records.h): fields in declaration order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/core/records.h"
#include "lib/core/json_strict.h"
#include "vault/secret.h"

namespace morv {

struct LiquidBondIntentSubmitRequest {
  json_strict::Document intent;  // taken whole, unread
};

struct LiquidWithdrawRequestSubmitRequest {
  std::string host_id, host_account;
};

}  // namespace morv
