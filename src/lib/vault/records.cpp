/*
 * Lists both password fields of ChangePwRequest, in declaration order, for the record macros.
 */
#include "lib/vault/records.h"

#include "lib/core/record_reader.h"

namespace morv {

MORV_RECORD(ChangePwRequest, MORV_REQ(ChangePwRequest, old_password), MORV_REQ(ChangePwRequest, new_password))
MORV_DEFINE_RECORD(ChangePwRequest)

}  // namespace morv
