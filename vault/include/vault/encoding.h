// The wallet's text encodings, one copy each: hex, standard Base64, decimal
// texts of unsigned 64- and 128-bit numbers, "0x" quantities, the Unicode
// white-space trim, the UTF-8 check, and the JSON writer that lists object members in
// ascending byte order of their keys (or in the legacy locale order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vault::encoding {

using Bytes = std::span<const std::uint8_t>;
using u128 = unsigned __int128;

// --- hex ---------------------------------------------------------------

// Value of one hex digit (either case), or -1.
int hex_digit(char c) noexcept;
// Lower-case hex of `bytes`, two digits per byte.
std::string hex_encode(Bytes bytes);
// Bytes of an even-length hex text (either case, no prefix); none on a bad
// digit or an odd length. The empty text decodes to no bytes.
std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text);
// hex_decode into `out`, which must be exactly as long as the text says;
// false (out unspecified) otherwise. For fixed-size and secret buffers.
bool hex_decode_into(std::string_view text, std::span<std::uint8_t> out) noexcept;

// --- Base64 ------------------------------------------------------------

// Standard Base64 (RFC 4648 alphabet) with "=" padding.
std::string base64_encode(Bytes bytes);
// Bytes of a standard Base64 text: padded to a multiple of four, no white
// space, no URL-safe letters, and no stray bits in the last symbol; none
// otherwise.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);
// Why base64_decode refuses `text`, in the first fault's own words: "Invalid
// symbol {byte}, offset {index}." (a byte outside the alphabet or a misplaced
// "="), "Invalid input length: {n}" (a last group of one symbol), "Invalid
// padding" (padding missing or too short) or "Invalid last symbol {byte},
// offset {index}." (stray bits); the empty text when it accepts `text`.
std::string base64_refusal(std::string_view text);

// --- decimal texts -----------------------------------------------------

// A decimal text of base units: one optional leading "+", then one or more
// ASCII digits (leading zeros allowed), taken verbatim (no trimming); none
// for anything else or a value over the width.
std::optional<std::uint64_t> parse_u64(std::string_view text) noexcept;
std::optional<u128> parse_u128(std::string_view text) noexcept;
// Decimal digits of `v`, no sign, no leading zeros.
std::string decimal(u128 v);
// "invalid number: {}" with the text verbatim: the refusal of a u64 field.
std::string invalid_number_text(std::string_view text);
// "invalid amount: {}" with the text verbatim: the refusal of a u128 amount.
std::string invalid_amount_text(std::string_view text);

// --- "0x" quantities ---------------------------------------------------

// An unsigned base-16 number of at most 128 bits: an optional lower-case
// "0x" prefix, then an optional "+" and hex digits of either case; "" and
// "0x" read as 0. None on any other character (white space, "0X", a sign
// "-") or a value over 128 bits.
std::optional<u128> parse_hex_quantity(std::string_view text) noexcept;
// "0x" followed by the lower-case hex of `v` without leading zeros ("0x0").
std::string hex_quantity(u128 v);

// --- Unicode white space -----------------------------------------------

// Length in bytes of the Unicode White_Space code point at the start of
// `text` (UTF-8), or 0.
std::size_t unicode_space_length(std::string_view text) noexcept;
// `text` without leading and trailing Unicode White_Space (UTF-8).
std::string_view trim_unicode_space(std::string_view text) noexcept;

// --- UTF-8 --------------------------------------------------------------

// True when `text` is well-formed UTF-8 (RFC 3629: shortest forms only, no
// surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text) noexcept;

// `text` made valid UTF-8: each ill-formed sequence replaced by U+FFFD the
// way the JSON writer's replacing mode does it (so a text and a result
// written from the same bytes agree).
std::string replace_invalid_utf8(std::string_view text);

// --- JSON text -----------------------------------------------------------

// A JSON string literal of `text`: quotation mark and reverse solidus
// escaped, U+0008, U+0009, U+000A, U+000C, U+000D as \b \t \n \f \r, every
// other control character below U+0020 as \u00xx (lower-case hex); nothing
// else escaped (the bytes pass unchanged). Appended to `out`.
void append_json_string(std::string& out, std::string_view text);
// The shortest decimal that reads back to `v`, positional when its exponent
// is from -5 to 15 (always with a point: 2.0, 0.5), exponent form otherwise
// (1e+16, 1.5e-7); zero as 0.0 or -0.0. Appended to `out`.
void append_json_double(std::string& out, double v);

// Order of the members of every object in the JSON writer.
enum class KeyOrder {
  // Ascending by the keys' bytes compared unsigned, a key that is a prefix
  // of another first (this is also Unicode code-point order).
  bytes,
  // The legacy locale order: by the keys with the bytes A to Z turned into a
  // to z (nothing else folded), then, between keys equal so folded, by their
  // raw bytes (A before a, AB before Ab); both compared as `bytes`.
  legacy_locale,
};
// True when key `a` comes before key `b` in `order`.
bool key_before(std::string_view a, std::string_view b, KeyOrder order) noexcept;

// JSON text of a nlohmann value with no white space: every object's members
// in `order` at every depth, arrays in their order, strings with
// append_json_string, integers as they were read (unsigned or signed digits)
// and other numbers with append_json_double. Works for any nlohmann
// basic_json type and any nesting depth (it does not recurse). Appended to
// `out`; cannot fail.
template <class J>
void append_canonical_json(std::string& out, const J& v, KeyOrder order);

// append_canonical_json in byte order: the form of every generic JSON value
// the wallet writes (request bodies, signed texts, roots).
template <class J>
void append_sorted_json(std::string& out, const J& v) {
  append_canonical_json(out, v, KeyOrder::bytes);
}
template <class J>
std::string sorted_json(const J& v) {
  std::string out;
  append_sorted_json(out, v);
  return out;
}

}  // namespace vault::encoding

#include "vault/encoding_json.inl"
