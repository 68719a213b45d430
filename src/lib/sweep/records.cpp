#include "lib/sweep/records.h"

#include "lib/core/record_reader.h"

namespace morv {

MORV_RECORD(SweepLeg, MORV_REQ(SweepLeg, prefix), MORV_REQ(SweepLeg, rest), MORV_REQ(SweepLeg, chain_id), MORV_REQ(SweepLeg, account_number),
            MORV_REQ(SweepLeg, sequence), MORV_REQ(SweepLeg, denom), MORV_REQ(SweepLeg, amount), MORV_REQ(SweepLeg, fee_denom),
            MORV_REQ(SweepLeg, fee_amount), MORV_REQ(SweepLeg, gas_limit))
MORV_DEFINE_RECORD(SweepLeg)

}  // namespace morv
