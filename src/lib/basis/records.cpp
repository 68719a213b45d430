/*
 * Defines how a BasisSlice is written as a command's answer.
 */
#include "lib/basis/records.h"

#include "lib/core/record_writer.h"

namespace morv {

// Every answer carries all five keys, unset optionals as null.
MORV_RESULT(BasisSlice, MORV_OUT(BasisSlice, chain), MORV_OUT(BasisSlice, next), MORV_OUT(BasisSlice, stamp),
            MORV_OUT(BasisSlice, text), MORV_OUT(BasisSlice, kept))
MORV_DEFINE_RESULT(BasisSlice)

}  // namespace morv
