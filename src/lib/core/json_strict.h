// Strict JSON for command arguments: the vault library's reader (see
// vault/json_strict.h), and a cursor over what it read that knows which
// member names the text repeated.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "vault/json_strict.h"

namespace morv::json_strict {

using vault::json_strict::Document;
using vault::json_strict::Duplicates;
using vault::json_strict::Json;
using vault::json_strict::String;
using vault::json_strict::parse;

// A position inside a Document: the value plus what is needed to tell
// whether a member of it was repeated in the text. A quiet position (and
// every position below it) holds something secret: refusals name only the
// kind of what they found there, never its value.
class Ref {
 public:
  Ref(const Json& value, const Duplicates& dups, std::string path = {}, bool quiet = false)
      : value_(&value), dups_(&dups), path_(std::move(path)), quiet_(quiet) {}

  const Json& value() const noexcept { return *value_; }
  const std::string& path() const noexcept { return path_; }
  bool quiet() const noexcept { return quiet_; }
  // This position, made quiet.
  Ref quieted() const { return Ref(*value_, *dups_, path_, true); }
  // The member `key` of this object (which must exist).
  Ref member(std::string_view key) const;
  // Element `i` of this array (which must exist).
  Ref element(std::size_t i) const;
  // True when this object named `key` more than once.
  bool repeated(std::string_view key) const { return dups_->count({path_, std::string(key)}) != 0; }
  // A self-contained copy of this value with the duplicates inside it.
  Document copy() const;

 private:
  const Json* value_;
  const Duplicates* dups_;
  std::string path_;
  bool quiet_;
};

}  // namespace morv::json_strict
