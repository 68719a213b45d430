// What a node knows of one sent transaction, read strictly: an outcome is
// answered only for a reply that says it plainly, and any other reply is an
// error naming what could not be read, never an outcome.
#pragma once

#include <string>

#include "lib/eth/node.h"
#include "lib/eth/records.h"

namespace morv {

// The state of transaction `hash` ("0x" and 64 hex digits): only the state
// for "unknown" (the node answers null for it), else with the transaction's
// from, nonce, to, value, data and chain_id (decimal numbers,
// lower-case hex; "to" is "" for a contract creation and "chain_id" "" when
// the transaction names none) for "pending" (no block, no receipt), "mined"
// (a receipt of this hash in a block with status "0x1") and "failed" (the
// same with status "0x0"). Fails with the node call's error, "unreadable
// transaction from the node: {}" or "unreadable receipt from the node: {}".
// An endpoint that answers null is not the last word: the next endpoint
// (the backup, after the primary) is asked too, and "unknown" means none
// of them holds the transaction.
Result<EthTxStatus> read_tx_status(const EthNode& node, const std::string& hash);

}  // namespace morv
