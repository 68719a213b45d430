// From the interface's request records to the signer's records: the sign
// intent with its number texts parsed, the chain parameters of a transaction
// to broadcast and those of a simulation. Pure conversion; the first refusal
// is the result, as one text carrying the offending input verbatim.
#pragma once

#include <string>

#include "lib/core/records.h"
#include "lib/core/result.h"
#include "lib/cosmos/records.h"
#include "vault/sign/cosmos_tx.h"

namespace morv {

// The signer's intent: each payload field into the field of the same name,
// u128 amounts ("invalid amount: {}"), u64 numbers ("invalid number: {}"),
// a blank `min_output` (empty or only white space) as 0.
Result<vault::cosmos::Intent> to_intent(const IntentPayload& payload);

// Chain id, account number, sequence, fee denom, fee amount, gas limit, memo
// and fee granter of a SignRequest, in that order.
Result<vault::cosmos::ChainParams> to_params(const SignRequest& req);

// Chain id, account number, sequence and fee denom of a SimulateRequest.
Result<vault::cosmos::SimParams> to_sim_params(const SimulateRequest& req);

}  // namespace morv
