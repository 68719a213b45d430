/*
 * Turns single JSON values into C++ values, or into a refusal that names only the kind of what was
 * found. Integer widths share one range-checked template, and lists of strings go element by
 * element through the string reader. The text readers first try to take a string that came beside
 * the document and fall back to the parsed value, because asking for value() first would copy that
 * string into the document.
 */
#include "lib/core/records.h"

#include "lib/core/record_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <span>
#include <string_view>

namespace morv {
namespace {

using json_strict::Json;
using json_strict::Ref;

// What was found, as refusals name it: only its kind.
std::string describe(const Ref& in) { return describe_kind(in.shape()); }

}  // namespace

Failed record_reader::invalid_type(const Ref& found, std::string_view wanted) {
  return fail("invalid type: " + describe(found) + ", expected " + std::string(wanted));
}

namespace {
using record_reader::invalid_type;

// For a value of the right kind but out of range: 70000 read as u16 gives "invalid value: integer,
// expected u16".
Failed invalid_value(const Ref& found, std::string_view wanted) {
  return fail("invalid value: " + describe(found) + ", expected " + std::string(wanted));
}

// Integers of any width: the JSON value must be an integer within [lo, hi].
template <class T>
Result<void> read_integer(const Ref& in, T& out, std::string_view wanted) {
  const Json& v = in.value();
  // Tested before is_number_integer(), which is true of unsigned values as well: 2^63 read there
  // as a signed number would come out negative.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return invalid_value(in, wanted);
    out = static_cast<T>(u);
    return ok();
  }
  if (v.is_number_integer()) {
    const auto s = v.get<std::int64_t>();
    if constexpr (std::is_signed_v<T>) {
      if (s < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          s > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        return invalid_value(in, wanted);
    } else {
      // The sign is tested before the cast, since -1 becomes 2^64 - 1 as unsigned, which would
      // pass the limit when T is the 64-bit type.
      if (s < 0 || static_cast<std::uint64_t>(s) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return invalid_value(in, wanted);
    }
    out = static_cast<T>(s);
    return ok();
  }
  return invalid_type(in, wanted);
}

}  // namespace

std::string describe_kind(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    // Both integer types share one word, so 5 and -5 are described alike.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_float:
      return "floating point";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Result<void> read_value(const Ref& in, std::string& out) {
  if (std::string* page_text = in.take_carried()) {
    out = std::move(*page_text);  // the page's own text, not a copy of it
    return ok();
  }
  // shape() is enough to ask the kind, so a map or an array sent here is refused without copying
  // in the long texts it holds. If this string's text was taken earlier and never placed, value()
  // below throws instead of returning "".
  if (!in.shape().is_string()) return invalid_type(in, "a string");
  const auto& s = in.value().get_ref<const Json::string_t&>();
  out.assign(s.data(), s.size());
  return ok();
}

Result<void> read_value(const Ref& in, vault::SecretBytes& out) {
  if (std::string* page_text = in.take_carried()) {
    out = vault::SecretBytes::from_text(*page_text);
    // Must follow from_text, which still needs the characters. The wipe covers the capacity, not
    // just the length, to reach bytes beyond the current end; clear() then leaves an empty string.
    vault::secure_wipe(page_text->data(), page_text->capacity());  // the call's own copy, at once
    page_text->clear();
    return ok();
  }
  const Json& v = in.value();
  // Only the kind of value: a secret typed into the wrong place stays out of
  // the message.
  if (!v.is_string()) return invalid_type(in.quieted(), "a string");
  const auto& s = v.get_ref<const Json::string_t&>();
  out = vault::SecretBytes::from_text(std::string_view(s.data(), s.size()));
  return ok();
}

Result<void> read_value(const Ref& in, bool& out) {
  // No conversion from numbers: 1 is refused with "invalid type: integer, expected a boolean".
  if (!in.value().is_boolean()) return invalid_type(in, "a boolean");
  out = in.value().get<bool>();
  return ok();
}

Result<void> read_value(const Ref& in, std::uint16_t& out) { return read_integer(in, out, "u16"); }
Result<void> read_value(const Ref& in, std::uint32_t& out) { return read_integer(in, out, "u32"); }
Result<void> read_value(const Ref& in, std::uint64_t& out) { return read_integer(in, out, "u64"); }
Result<void> read_value(const Ref& in, std::int64_t& out) { return read_integer(in, out, "i64"); }

Result<void> read_value(const Ref& in, json_strict::Document& out) {
  // The copy holds the texts that came beside this value, and its list of repeated names starts
  // from this value.
  out = in.copy();
  return ok();
}

Result<void> read_value(const Ref& in, std::vector<std::string>& out) {
  // Calling value() on the array would copy in every text below it; with shape() each element can
  // still be taken uncopied by the string reader.
  const Json& v = in.shape();
  if (!v.is_array()) return invalid_type(in, "a sequence");
  out.clear();
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::string item;
    // A refusal stops the loop and leaves the earlier elements in `out`: ["a", 5] fails at 5 with
    // "a" already stored.
    if (auto read = read_value(in.element(i), item); !read) return read;
    out.push_back(std::move(item));
  }
  return ok();
}

}  // namespace morv
