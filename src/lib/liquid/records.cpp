#include "lib/liquid/records.h"

#include "lib/core/record_reader.h"
#include "lib/core/record_writer.h"

namespace morv {

MORV_RECORD(LiquidBondIntentSubmitRequest, MORV_REQ(LiquidBondIntentSubmitRequest, intent))
MORV_RECORD(LiquidWithdrawRequestSubmitRequest, MORV_REQ(LiquidWithdrawRequestSubmitRequest, host_id),
            MORV_REQ(LiquidWithdrawRequestSubmitRequest, host_account))
MORV_DEFINE_RECORD(LiquidBondIntentSubmitRequest)
MORV_DEFINE_RECORD(LiquidWithdrawRequestSubmitRequest)

MORV_RESULT(LiquidIntentReceipt, MORV_OUT(LiquidIntentReceipt, accepted), MORV_OUT(LiquidIntentReceipt, duplicate),
            MORV_OUT(LiquidIntentReceipt, receipt_id), MORV_OUT(LiquidIntentReceipt, receipt_root),
            MORV_OUT(LiquidIntentReceipt, message_root), MORV_OUT(LiquidIntentReceipt, packet_root),
            MORV_OUT(LiquidIntentReceipt, raw_log))
MORV_RESULT(LiquidWithdrawReceipt, MORV_OUT(LiquidWithdrawReceipt, accepted),
            MORV_OUT(LiquidWithdrawReceipt, duplicate), MORV_OUT(LiquidWithdrawReceipt, receipt_id),
            MORV_OUT(LiquidWithdrawReceipt, receipt_root), MORV_OUT(LiquidWithdrawReceipt, liquid_wallet),
            MORV_OUT(LiquidWithdrawReceipt, host_account), MORV_OUT(LiquidWithdrawReceipt, raw_log))
MORV_DEFINE_RESULT(LiquidIntentReceipt)
MORV_DEFINE_RESULT(LiquidWithdrawReceipt)

}  // namespace morv
