// Request records of the liquid-staking commands, read by the one record reader
// (lib/core/records.h): fields in declaration order; and their result
// records, written by the one result writer (lib/core/record_writer.h).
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

// The intake's receipt of a bond or LP intent, with the intent's roots as validated.
struct LiquidIntentReceipt {
  bool accepted = false;
  bool duplicate = false;
  std::string receipt_id, receipt_root, message_root, packet_root, raw_log;
};

// The intake's receipt of a withdraw request, with the wallet and host account it names.
struct LiquidWithdrawReceipt {
  bool accepted = false;
  bool duplicate = false;
  std::string receipt_id, receipt_root, liquid_wallet, host_account, raw_log;
};

}  // namespace morv
