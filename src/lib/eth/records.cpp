#include "lib/eth/records.h"

#include "lib/core/record_reader.h"

namespace morv {

MORV_RECORD(EthTxRequest, MORV_REQ(EthTxRequest, chain_id), MORV_REQ(EthTxRequest, nonce), MORV_REQ(EthTxRequest, max_priority_fee_per_gas),
            MORV_REQ(EthTxRequest, max_fee_per_gas), MORV_REQ(EthTxRequest, gas_limit), MORV_REQ(EthTxRequest, to), MORV_REQ(EthTxRequest, value),
            MORV_REQ(EthTxRequest, data), MORV_DEF(EthTxRequest, rpc), MORV_BY_NAME(EthTxRequest, signer_index),
            MORV_BY_NAME(EthTxRequest, signer_address))
MORV_RECORD(EthEstimateRequest, MORV_REQ(EthEstimateRequest, from), MORV_REQ(EthEstimateRequest, to), MORV_REQ(EthEstimateRequest, value),
            MORV_REQ(EthEstimateRequest, data), MORV_DEF(EthEstimateRequest, rpc))
MORV_DEFINE_RECORD(EthTxRequest)
MORV_DEFINE_RECORD(EthEstimateRequest)

}  // namespace morv
