/*
 * Ties the Ethereum request and result structs to the shared record reader and writer by listing
 * their fields once, so the commands hold no field-by-field JSON code. A field added to one of the
 * structs needs an entry here as well.
 */
#include "lib/eth/records.h"

#include "lib/core/record_reader.h"
#include "lib/core/record_writer.h"

namespace morv {

// The order matters for requests given as an array: chain_id is item 0, nonce item 1, data item 7
// and rpc item 8. Moving an entry would put a caller's value in another field. The two signer
// fields come after rpc and stay out of the array form.
MORV_RECORD(EthTxRequest, MORV_REQ(EthTxRequest, chain_id), MORV_REQ(EthTxRequest, nonce),
            MORV_REQ(EthTxRequest, max_priority_fee_per_gas), MORV_REQ(EthTxRequest, max_fee_per_gas),
            MORV_REQ(EthTxRequest, gas_limit), MORV_REQ(EthTxRequest, to), MORV_REQ(EthTxRequest, value),
            MORV_REQ(EthTxRequest, data), MORV_DEF(EthTxRequest, rpc), MORV_BY_NAME(EthTxRequest, signer_index),
            MORV_BY_NAME(EthTxRequest, signer_address))
MORV_RECORD(EthEstimateRequest, MORV_REQ(EthEstimateRequest, from), MORV_REQ(EthEstimateRequest, to),
            MORV_REQ(EthEstimateRequest, value), MORV_REQ(EthEstimateRequest, data), MORV_DEF(EthEstimateRequest, rpc))
MORV_DEFINE_RECORD(EthTxRequest)
MORV_DEFINE_RECORD(EthEstimateRequest)

MORV_RESULT(EthAccountInfo, MORV_OUT(EthAccountInfo, chain_id), MORV_OUT(EthAccountInfo, nonce),
            MORV_OUT(EthAccountInfo, balance_wei), MORV_OUT(EthAccountInfo, base_fee_wei),
            MORV_OUT(EthAccountInfo, max_priority_wei), MORV_OUT(EthAccountInfo, code_present),
            MORV_OUT(EthAccountInfo, latest_nonce))
MORV_RESULT(EthSendResult, MORV_OUT(EthSendResult, hash))
MORV_RESULT(EthTxStatus, MORV_OUT(EthTxStatus, state), MORV_OPT(EthTxStatus, from), MORV_OPT(EthTxStatus, nonce),
            MORV_OPT(EthTxStatus, to), MORV_OPT(EthTxStatus, value), MORV_OPT(EthTxStatus, data),
            MORV_OPT(EthTxStatus, chain_id))
MORV_DEFINE_RESULT(EthAccountInfo)
MORV_DEFINE_RESULT(EthSendResult)
MORV_DEFINE_RESULT(EthTxStatus)

}  // namespace morv
