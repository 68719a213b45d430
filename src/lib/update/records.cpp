/*
 * Writes an UpdateNotice as a record with the keys download_page, notes and version.
 */
#include "lib/update/records.h"

#include "lib/core/record_writer.h"

namespace morv {

MORV_RESULT(UpdateNotice, MORV_OUT(UpdateNotice, download_page), MORV_OUT(UpdateNotice, notes),
            MORV_OUT(UpdateNotice, version))
MORV_DEFINE_RESULT(UpdateNotice)

}  // namespace morv
