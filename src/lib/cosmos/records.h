// Request records of simulate and sign_and_broadcast, read by the one record reader
// (lib/core/records.h): fields in declaration order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/core/records.h"
#include "vault/sign/cosmos_tx.h"
#include "vault/secret.h"

namespace morv {

// The sign intent, read by its own rules (see read_value below); its number
// texts are parsed later, by the command.
using vault::cosmos::IntentPayload;

struct SignRequest {
  std::string prefix, rest, chain_id, account_number, sequence, fee_denom, fee_amount, gas_limit, memo;
  IntentPayload intent;
  std::optional<std::string> fee_granter;
  std::optional<std::string> rpc;
};

struct SimulateRequest {
  std::string prefix, rest, chain_id, account_number, sequence, fee_denom;
  IntentPayload intent;
};

// Readers of the records that appear inside other records.
ReadError read_value(const json_strict::Ref& in, IntentPayload& out);

}  // namespace morv
