// Command arguments: each command declares its argument keys and types in
// order; the reader takes them one by one from the call's JSON object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "lib/core/json_strict.h"
#include "lib/core/records.h"
#include "vault/secret.h"

namespace morv {

// A record argument of any feature's type, held behind one pointer so the
// argument reader names no feature.
struct BoxedRecord {
  virtual ~BoxedRecord() = default;
};
template <class T>
struct Boxed final : BoxedRecord {
  explicit Boxed(T v) : value(std::move(v)) {}
  T value;
};

// One read argument.
using ArgValue = std::variant<std::monostate, std::string, vault::SecretBytes, bool, std::uint32_t, std::uint64_t,
                              std::int64_t, std::optional<std::string>, std::optional<std::uint64_t>,
                              std::optional<bool>, std::unique_ptr<BoxedRecord>>;

template <class T, class V>
struct holds_alternative_type;
template <class T, class... A>
struct holds_alternative_type<T, std::variant<A...>> : std::disjunction<std::is_same<T, A>...> {};

// The arguments of one call, in the command's declared order.
class Args {
 public:
  std::vector<ArgValue> values;

  // Argument `i` as the type its declaration read (a scalar, or a record
  // or record list); a mismatch is a programming error and throws.
  template <class T>
  T& get(std::size_t i) {
    ArgValue& v = values.at(i);
    if constexpr (holds_alternative_type<T, ArgValue>::value) {
      return std::get<T>(v);
    } else {
      auto* boxed = dynamic_cast<Boxed<T>*>(std::get<std::unique_ptr<BoxedRecord>>(v).get());
      if (boxed == nullptr) throw std::bad_variant_access();
      return boxed->value;
    }
  }
  const std::string& str(std::size_t i) { return get<std::string>(i); }
  vault::SecretBytes& secret(std::size_t i) { return get<vault::SecretBytes>(i); }
};

// Declaration of one argument: its key, how its type is named, whether it
// may be absent, and its reader.
struct ArgSpec {
  std::string_view key;
  std::string_view type;  // "string", "boolean", "u32", "unsigned integer", "i64", "optional string", "record X", ...
  bool optional = false;
  Result<void> (*read)(const json_strict::Ref&, ArgValue&) = nullptr;
  // What an optional argument holds when its key is absent.
  void (*absent)(ArgValue&) = nullptr;
};

namespace arg {

template <class T>
Result<void> read_as(const json_strict::Ref& in, ArgValue& out) {
  T v{};
  if (auto read = read_value(in, v); !read) return read;
  out = std::move(v);
  return ok();
}

template <class T>
void none_as(ArgValue& out) {
  out = std::optional<T>{};
}

template <class T>
Result<void> read_record_as(const json_strict::Ref& in, ArgValue& out) {
  T v{};
  if (auto read = read_record(in, v); !read) return read;
  out = std::make_unique<Boxed<T>>(std::move(v));
  return ok();
}

template <class T>
Result<void> read_list_as(const json_strict::Ref& in, ArgValue& out) {
  std::vector<T> v;
  if (auto read = read_record_list(in, v); !read) return read;
  out = std::make_unique<Boxed<std::vector<T>>>(std::move(v));
  return ok();
}

constexpr ArgSpec string(std::string_view key) { return {key, "string", false, &read_as<std::string>}; }
// A password, phrase or key: read straight into a wiping buffer.
constexpr ArgSpec secret(std::string_view key) { return {key, "string", false, &read_as<vault::SecretBytes>}; }
constexpr ArgSpec boolean(std::string_view key) { return {key, "boolean", false, &read_as<bool>}; }
constexpr ArgSpec u32(std::string_view key) { return {key, "u32", false, &read_as<std::uint32_t>}; }
constexpr ArgSpec u64(std::string_view key) { return {key, "unsigned integer", false, &read_as<std::uint64_t>}; }
constexpr ArgSpec i64(std::string_view key) { return {key, "i64", false, &read_as<std::int64_t>}; }
constexpr ArgSpec optional_string(std::string_view key) {
  return {key, "optional string", true, &read_as<std::optional<std::string>>, &none_as<std::string>};
}
// Absent or null gives none.
constexpr ArgSpec optional_u64(std::string_view key) {
  return {key, "optional unsigned integer", true, &read_as<std::optional<std::uint64_t>>, &none_as<std::uint64_t>};
}
constexpr ArgSpec optional_boolean(std::string_view key) {
  return {key, "optional boolean", true, &read_as<std::optional<bool>>, &none_as<bool>};
}
template <class T>
constexpr ArgSpec record(std::string_view key, std::string_view type) {
  return {key, type, false, &read_record_as<T>};
}
template <class T>
constexpr ArgSpec record_list(std::string_view key, std::string_view type) {
  return {key, type, false, &read_list_as<T>};
}

}  // namespace arg

// "command {} missing required key {}"
std::string missing_key_reason(std::string_view command, std::string_view key);
// "invalid args `{}` for command `{}`: {}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// The reason given for every argument when the call's argument text is not a
// JSON object (not JSON, a byte-order mark, or another kind of value).
inline constexpr std::string_view kArgumentsNotAnObject = "the arguments are not a JSON object";
// The reason given instead when the argument text nests deeper than the
// strict reader reads.
inline constexpr std::string_view kArgumentsTooDeep = "the arguments nest deeper than 64 levels";

// Reads `specs` in order from the call's arguments (`doc` null when the text
// could not be read as a JSON object, `unusable` then the reason given;
// `carried` the strings of `doc` that came beside its text, or null). On the
// first failure fails with the invalid-args text and leaves `out` partly filled.
Result<void> read_args(std::string_view command, std::span<const ArgSpec> specs, const json_strict::Document* doc,
                       Args& out, std::string_view unusable = kArgumentsNotAnObject,
                       json_strict::Carried* carried = nullptr);

}  // namespace morv
