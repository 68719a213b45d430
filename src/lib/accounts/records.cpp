#include "lib/accounts/records.h"

#include "lib/core/record_reader.h"

namespace morv {

MORV_RECORD(SetSafeRequest, MORV_DEF(SetSafeRequest, cosmos), MORV_DEF(SetSafeRequest, eth), MORV_REQ(SetSafeRequest, password))
MORV_DEFINE_RECORD(SetSafeRequest)

}  // namespace morv
