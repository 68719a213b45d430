// Strict JSON for command arguments: the vault library's reader (see
// vault/json_strict.h), and a cursor over what it read that knows which
// member names the text repeated. Of service replies, only one that carries
// a secret or must refuse repeated members is read here; lib/core/json_ints.h
// says which reader every other reply uses.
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
using vault::json_strict::parse;
using vault::json_strict::String;

// A long string that came from the page beside the argument text. Its place
// in the document holds "" until a reader needs the text there: a reader
// wanting it as a plain string moves the page's own text out of the call
// instead (no copy at all); any other read of the place, or of a value
// holding it, first copies the text in.
struct CarriedText {
  Json* slot;                // the place, a string in the document
  std::string_view pointer;  // its JSON pointer (owned by the call's arguments)
  std::string* text;         // the page's text; null once taken
  bool placed = false;       // copied into the slot
};
using Carried = std::vector<CarriedText>;

// A position inside a Document: the value plus what is needed to tell
// whether a member of it was repeated in the text. A quiet position (and
// every position below it) holds something secret: refusals name only the
// kind of what they found there, never its value.
// Copies into the document the texts that came beside it at or below the
// place `path` ("" for the whole document).
void place_carried(Carried& carried, std::string_view path);

class Ref {
 public:
  Ref(const Json& value, const Duplicates& dups, std::string path = {}, bool quiet = false, Carried* carried = nullptr)
      : value_(&value), dups_(&dups), path_(std::move(path)), quiet_(quiet), carried_(carried) {}

  // The value here, every text that came beside it in its place.
  const Json& value() const;
  // The value here as parsed, in which a string that came beside the text
  // may still read as "": for asking its kind, size or member names only.
  const Json& shape() const noexcept { return *value_; }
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
  // text and nobody took it yet; null otherwise. The caller moves it out;
  // the place is not to be read again unless its text was put there before.
  std::string* take_carried() const;

 private:
  const Json* value_;
  const Duplicates* dups_;
  std::string path_;
  bool quiet_;
  Carried* carried_;
};

}  // namespace morv::json_strict
