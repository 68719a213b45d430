// Strict JSON reading for command arguments. The plain parser of the JSON
// library quietly skips a byte-order mark and keeps only the last of two
// members with the same name; here a byte-order mark is refused and every
// repeated member name is remembered, so the record readers can refuse it.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace morv::json_strict {

using Json = nlohmann::ordered_json;

// Members named more than once, as (path of the object, member name). The
// path is the object's JSON pointer ("" for the root).
using Duplicates = std::set<std::pair<std::string, std::string>>;

struct Document {
  // Members keep the order of the text; of repeated names the last value
  // stays, at the place of the first.
  Json value;
  Duplicates duplicates;
};

// Parses exactly one JSON text. Fails (with a short reason) on a leading
// byte-order mark, on anything that is not JSON, and on trailing content.
std::optional<Document> parse(std::string_view text, std::string* error = nullptr);

// A position inside a Document: the value plus what is needed to tell
// whether a member of it was repeated in the text.
class Ref {
 public:
  Ref(const Json& value, const Duplicates& dups, std::string path = {})
      : value_(&value), dups_(&dups), path_(std::move(path)) {}

  const Json& value() const noexcept { return *value_; }
  const std::string& path() const noexcept { return path_; }
  // The member `key` of this object (which must exist).
  Ref member(const std::string& key) const;
  // Element `i` of this array (which must exist).
  Ref element(std::size_t i) const;
  // True when this object named `key` more than once.
  bool repeated(const std::string& key) const { return dups_->count({path_, key}) != 0; }
  // A self-contained copy of this value with the duplicates inside it.
  Document copy() const;

 private:
  const Json* value_;
  const Duplicates* dups_;
  std::string path_;
};

// Overwrites every string value held in `j` with zeros;
// used on argument trees that carried passwords or key material.
void wipe_strings(Json& j) noexcept;

}  // namespace morv::json_strict
