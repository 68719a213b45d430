/*
 * Binds the fields of the miner start request, in declaration order, to the shared record reader.
 */
#include "lib/miner/records.h"

#include "lib/core/record_reader.h"

namespace morv {

MORV_RECORD(MinerStartReq, MORV_REQ(MinerStartReq, host), MORV_DEF(MinerStartReq, port),
            MORV_REQ(MinerStartReq, account), MORV_DEF(MinerStartReq, threads), MORV_DEF(MinerStartReq, light))
MORV_DEFINE_RECORD(MinerStartReq)

}  // namespace morv
