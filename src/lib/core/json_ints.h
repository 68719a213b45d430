// Reading a service's JSON reply with its integers exact. The JSON library
// turns an integer beyond 64 bits into a double, which rounds it (2^64 + 5
// reads as 2^64); this reader keeps such an integer as its decimal digits
// instead, so a result code, a gas figure or an expiry means what was sent.
//
// Which reader a service reply uses: a reply that carries a secret (a session
// token) or whose repeated members must be refused goes through the strict
// reader (lib/core/json_strict.h, which wipes its memory and remembers
// repeats); every other reply, a new one included, through parse() here. No
// new reply calls nlohmann::json::parse itself, which rounds long integers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/core/json_strict.h"
#include "lib/core/result.h"

namespace morv::json_ints {

// Reads one JSON text like nlohmann::json::parse, except that an integer
// literal (no fraction, no exponent) outside the 64-bit ranges is kept
// exactly, whatever its length, as a binary value only exact_integer reads. Numbers with a
// fraction or an exponent stay doubles. Fails on text that is not JSON, with
// the reason (without the library's tag).
Result<nlohmann::json> parse(std::string_view text);

// A JSON integer, exactly.
struct Integer {
  bool negative = false;
  std::string digits;  // decimal, no sign, no leading zeros ("0" for zero)

  // The value modulo 2^32.
  std::uint32_t low_32_bits() const;
  // The value when it fits in an unsigned 64-bit number.
  std::optional<std::uint64_t> to_u64() const;
};

// `v` as an integer: a 64-bit JSON integer, or one that parse kept exactly.
// None for anything else (a fraction or exponent form, text, null, ...).
std::optional<Integer> exact_integer(const nlohmann::json& v);
// The same for a value of the strict reader, read with exact integers.
std::optional<Integer> exact_integer(const json_strict::Json& v);

}  // namespace morv::json_ints
