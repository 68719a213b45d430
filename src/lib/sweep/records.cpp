/*
 * Binds the sweep structs to the shared record reader and result writer, so the command bodies
 * handle typed fields instead of JSON. The order of the entries follows the struct declarations
 * and must be kept, because the tests compare the written answer as exact text.
 */
#include "lib/sweep/records.h"

#include "lib/core/record_reader.h"
#include "lib/core/record_writer.h"

namespace morv {

// Amounts, fees, gas and account numbers stay text here; the Cosmos sweep parses them leg by leg,
// so a bad amount refuses its own leg and not the whole command.
MORV_RECORD(SweepLeg, MORV_REQ(SweepLeg, prefix), MORV_REQ(SweepLeg, rest), MORV_REQ(SweepLeg, chain_id),
            MORV_REQ(SweepLeg, account_number), MORV_REQ(SweepLeg, sequence), MORV_REQ(SweepLeg, denom),
            MORV_REQ(SweepLeg, amount), MORV_REQ(SweepLeg, fee_denom), MORV_REQ(SweepLeg, fee_amount),
            MORV_REQ(SweepLeg, gas_limit))
MORV_DEFINE_RECORD(SweepLeg)

MORV_RESULT(SweepLegResult, MORV_OUT(SweepLegResult, prefix), MORV_OUT(SweepLegResult, denom),
            MORV_OUT(SweepLegResult, to), MORV_OUT(SweepLegResult, ok), MORV_OUT(SweepLegResult, txhash),
            MORV_OUT(SweepLegResult, code), MORV_OUT(SweepLegResult, pending), MORV_OUT(SweepLegResult, error))
MORV_RESULT(EthSweepResult, MORV_OUT(EthSweepResult, to), MORV_OUT(EthSweepResult, value_wei),
            MORV_OUT(EthSweepResult, hash), MORV_OUT(EthSweepResult, error))
MORV_DEFINE_RESULT(SweepLegResult)
MORV_DEFINE_RESULT(EthSweepResult)

}  // namespace morv
