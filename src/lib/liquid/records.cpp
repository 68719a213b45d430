#include "lib/liquid/records.h"

#include "lib/core/record_reader.h"

namespace morv {

MORV_RECORD(LiquidBondIntentSubmitRequest, MORV_REQ(LiquidBondIntentSubmitRequest, intent))
MORV_RECORD(LiquidWithdrawRequestSubmitRequest, MORV_REQ(LiquidWithdrawRequestSubmitRequest, host_id),
            MORV_REQ(LiquidWithdrawRequestSubmitRequest, host_account))
MORV_DEFINE_RECORD(LiquidBondIntentSubmitRequest)
MORV_DEFINE_RECORD(LiquidWithdrawRequestSubmitRequest)

}  // namespace morv
