// The result record of a sliced cost-basis load, written by the one result
// writer (lib/core/record_writer.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib/core/records.h"

namespace morv {

// One answer of basis_load from an offset. Inside the text: `text` from
// that byte, `next` the byte after it and `chain` the digest of every slice
// so far (64 lower-case hex digits); `stamp` null. From the end of the
// text: `stamp` ("{length}:{sha256 hex}") and an empty `text`, the others
// null; `kept` see below.
struct BasisSlice {
  std::optional<std::string> chain;
  std::optional<std::uint64_t> next;
  std::optional<std::string> stamp;
  std::string text;
  // At the end of the file's text: the kept copy beside it (the last text a
  // save wrote) holds another text, which another program changed since.
  bool kept = false;
};

}  // namespace morv
