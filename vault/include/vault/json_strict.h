// The one strict JSON reader: command arguments, the sealed file and the
// accounts file all go through it. Where a lenient parser skips a leading
// byte-order mark, stops at a NUL byte and keeps only the last of two members
// with the same name, this reader refuses the mark and anything after the
// one value (a NUL included), and remembers every repeated member name so a
// record reader can refuse it. Objects keep the order of the text.
//
// A text may carry a password or a recovery phrase, so every string the
// reader allocates (its scratch, keys, values) and every container of a read
// value lives in memory that is overwritten with zeros when released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vault/secret.h"

namespace vault::json_strict {

// Text in memory that is wiped when released.
using String = std::basic_string<char, std::char_traits<char>, ZeroingAllocator<char>>;

// A read JSON value: the JSON library's value type with wiped strings,
// arrays and objects; objects in the order of the text.
using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, String, bool, std::int64_t, std::uint64_t, double,
                                  ZeroingAllocator>;

// Members named more than once, as (path of the object, member name). The
// path is the object's JSON pointer ("" for the root).
using Duplicates = std::set<std::pair<std::string, std::string>>;

struct Document {
  // Of repeated names the last value stays, at the place of the first.
  Json value;
  Duplicates duplicates;
};

// Objects and arrays nest at most this deep.
inline constexpr std::size_t kMaxDepth = 64;
// How the reason parse gives for deeper nesting begins.
inline constexpr std::string_view kTooDeep = "nesting deeper than 64 levels";

// Marks a binary value holding an integer as it was written: "-" or "+",
// then its decimal digits.
inline constexpr std::uint64_t kExactIntegerSubtype = 0x1e;

// Reads exactly one JSON text (RFC 8259; strings must be valid UTF-8).
// Returns the document, or none on a leading byte-order mark, on anything
// that is not JSON, on nesting deeper than kMaxDepth, on a number too large
// for a double, and on any content after the value; then `error`, when
// given, receives a short reason that never quotes the text. With
// `exact_integers`, an integer literal (no fraction, no exponent) outside the
// 64-bit ranges is kept exactly, whatever its length, as a binary value of
// subtype kExactIntegerSubtype, and a fraction or exponent form too large
// for a double reads as an infinite one instead of refusing the text;
// otherwise such an integer reads as a double.
std::optional<Document> parse(std::string_view text, std::string* error = nullptr, bool exact_integers = false);

// `name` as one token of a JSON pointer ("~" written "~0", "/" written "~1").
std::string pointer_token(std::string_view name);

}  // namespace vault::json_strict
