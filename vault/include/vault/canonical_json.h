// Canonical JSON texts of a JSON value and their roots: the digests that bind
// a liquid intent to its packet and message. Two forms, differing only in
// the order of object members: the stable form (byte order, the wallet's one
// JSON writer) and the legacy locale form (A to Z folded first). The
// interface's liquid pages write the stable form with their own encoder
// (ui/src/liquid/canonicalJson.ts); both must agree byte for byte.
//
// The value is any nlohmann JSON type as the JSON reader yields it: integers
// keep their kind (24 is written 24, the double 24.0 is written 24.0). All
// functions are pure, safe on any thread, and cannot fail.
#pragma once

#include <string>
#include <string_view>

#include "vault/encoding.h"
#include "vault/hash.h"

namespace vault::canonical_json {

// 64 lower-case hex digits of the SHA-256 of the UTF-8 bytes of `text`.
inline std::string text_root(std::string_view text) { return to_hex(sha256(bytes_of(text))); }

// The stable canonical text: members of every object in byte order.
template <class J>
std::string stable_value_json(const J& v) {
  return encoding::sorted_json(v);
}

// The legacy locale canonical text: members in the legacy locale order.
template <class J>
std::string legacy_locale_value_json(const J& v) {
  std::string out;
  encoding::append_canonical_json(out, v, encoding::KeyOrder::legacy_locale);
  return out;
}

// text_root of stable_value_json.
template <class J>
std::string stable_value_root(const J& v) {
  return text_root(stable_value_json(v));
}

// text_root of legacy_locale_value_json.
template <class J>
std::string legacy_locale_value_root(const J& v) {
  return text_root(legacy_locale_value_json(v));
}

}  // namespace vault::canonical_json
