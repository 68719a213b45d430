// Request records: the record-shaped arguments of the commands, and their
// reader. A record arrives either as a JSON object (members by exact name,
// undeclared members ignored, a repeated declared member refused) or as a
// JSON array holding the fields in declaration order. Defaulted fields may be
// left out in both forms and then keep the default written below; a few
// fields are given by name only (MORV_BY_NAME), and the array form neither
// holds nor counts them.
//
// Result records: the record-shaped results of the commands, and their
// writer (write_record below, lists in lib/core/record_writer.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/core/json_strict.h"
#include "lib/core/result.h"
#include "vault/secret.h"

namespace morv {

// Reads a record of type T from `in` into `out` (which starts with its
// defaults). Fails with the refusal reason: one plain text without position.
template <class T>
Result<void> read_record(const json_strict::Ref& in, T& out);

// Reads a JSON array whose elements are each a record of type T.
template <class T>
Result<void> read_record_list(const json_strict::Ref& in, std::vector<T>& out);

// The type's name in messages ("struct ChangePwRequest"), and its field
// count as the messages give it: the fields the array form holds.
template <class T>
std::string record_description();
template <class T>
std::size_t record_field_count();

// The JSON object of result record T: its members by name, in the order its
// list gives them.
template <class T>
nlohmann::ordered_json write_record(const T& record);

// Readers of single values, shared with the argument reader. Each returns
// "invalid type: {found}, expected {wanted}" or, for a number out of range,
// "invalid value: {found}, expected {wanted}", {found} the kind of value.
Result<void> read_value(const json_strict::Ref& in, std::string& out);
Result<void> read_value(const json_strict::Ref& in, vault::SecretBytes& out);  // never echoes what it found
Result<void> read_value(const json_strict::Ref& in, bool& out);
Result<void> read_value(const json_strict::Ref& in, std::uint16_t& out);
Result<void> read_value(const json_strict::Ref& in, std::uint32_t& out);
Result<void> read_value(const json_strict::Ref& in, std::uint64_t& out);
Result<void> read_value(const json_strict::Ref& in, std::int64_t& out);
Result<void> read_value(const json_strict::Ref& in, json_strict::Document& out);  // any JSON value
// A JSON array of strings ("a sequence", then "a string" for an element).
Result<void> read_value(const json_strict::Ref& in, std::vector<std::string>& out);

// Null (or absence, decided by the caller) gives none; anything else is read as T.
template <class T>
Result<void> read_value(const json_strict::Ref& in, std::optional<T>& out) {
  if (in.shape().is_null()) {
    out.reset();
    return ok();
  }
  T v{};
  if (auto e = read_value(in, v); !e) return e;
  out.emplace(std::move(v));
  return ok();
}

// How a found JSON value is named in reasons: only its kind ("null",
// "boolean", "integer", "floating point", "string", "sequence", "map"),
// never the value, which may be a secret sent in the wrong place.
std::string describe_kind(const json_strict::Json& v);

}  // namespace morv
