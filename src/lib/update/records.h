// The result record of the update notice, written by the one result writer
// (lib/core/record_writer.h).
#pragma once

#include <string>

#include "lib/core/records.h"

namespace morv {

// The version the maker publishes, its notes and the page that offers it.
struct UpdateNotice {
  std::string download_page, notes, version;
};

}  // namespace morv
