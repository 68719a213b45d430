/*
 * Lists the fields of the account commands' request and result structs for the shared record
 * reader and writer.
 */
#include "lib/accounts/records.h"

#include "lib/core/record_reader.h"
#include "lib/core/record_writer.h"

namespace morv {

// Fields stand in the struct's declaration order, the order the reader goes by: cosmos, eth, then
// password.
MORV_RECORD(SetSafeRequest, MORV_DEF(SetSafeRequest, cosmos), MORV_DEF(SetSafeRequest, eth),
            MORV_REQ(SetSafeRequest, password))
MORV_DEFINE_RECORD(SetSafeRequest)

MORV_RESULT(AccountView, MORV_OUT(AccountView, index), MORV_OUT(AccountView, label),
            MORV_OUT(AccountView, morv_address), MORV_OUT(AccountView, eth_address), MORV_OUT(AccountView, active),
            MORV_OUT(AccountView, hidden))
MORV_RESULT(SafeAddressView, MORV_OUT(SafeAddressView, cosmos), MORV_OUT(SafeAddressView, eth))
MORV_DEFINE_RESULT(AccountView)
MORV_DEFINE_RESULT(SafeAddressView)

}  // namespace morv
