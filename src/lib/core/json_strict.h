// Strict JSON for command arguments: the vault library's reader (see
// vault/json_strict.h), and a cursor over what it read that knows which
// member names the text repeated.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vault/json_strict.h"

namespace morv::json_strict {

using vault::json_strict::Document;
using vault::json_strict::Duplicates;
using vault::json_strict::Json;
using vault::json_strict::String;
using vault::json_strict::parse;

// Long strings that came from the page beside the argument text, each by
// the document's string that holds its copy: a reader wanting the text as
// a plain string moves the page's own text out of the call (once) instead
// of copying the document's. Entries are emptied as they are taken.
using Carried = std::vector<std::pair<const Json*, std::string*>>;

// A position inside a Document: the value plus what is needed to tell
// whether a member of it was repeated in the text. A quiet position (and
// every position below it) holds something secret: refusals name only the
// kind of what they found there, never its value.
class Ref {
 public:
  Ref(const Json& value, const Duplicates& dups, std::string path = {}, bool quiet = false,
      Carried* carried = nullptr)
      : value_(&value), dups_(&dups), path_(std::move(path)), quiet_(quiet), carried_(carried) {}

  const Json& value() const noexcept { return *value_; }
  const std::string& path() const noexcept { return path_; }
  bool quiet() const noexcept { return quiet_; }
  // This position, made quiet.
  Ref quieted() const { return Ref(*value_, *dups_, path_, true, carried_); }
  // The member `key` of this object (which must exist).
  Ref member(std::string_view key) const;
  // Element `i` of this array (which must exist).
  Ref element(std::size_t i) const;
  // True when this object named `key` more than once.
  bool repeated(std::string_view key) const { return dups_->count({path_, std::string(key)}) != 0; }
  // A self-contained copy of this value with the duplicates inside it.
  Document copy() const;
  // The page's own text of this string when it came beside the argument
  // text and nobody took it yet; null otherwise. The caller moves it out.
  std::string* take_carried() const;

 private:
  const Json* value_;
  const Duplicates* dups_;
  std::string path_;
  bool quiet_;
  Carried* carried_;
};

}  // namespace morv::json_strict
