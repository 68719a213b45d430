/*
 * Converts between raw bytes, numbers and text: hex, base64, decimal and hex quantities, UTF-8
 * checks, Unicode trimming and pieces of JSON output. The functions keep no state between calls,
 * and the parsers report bad input through an empty optional or false instead of throwing.
 * base64_refusal puts into words why a base64 text is refused, separately from the decoder. The
 * JSON writers append to a string owned by the caller, and long strings are scanned eight bytes at
 * a time.
 */
#include "vault/encoding.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vault::encoding {

namespace {

constexpr char kHexLower[] = "0123456789abcdef";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns -1 for '=' too, so padding has to be recognised by the callers before they look a
// character up.
int base64_value(char c) noexcept {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// T must be unsigned, because kMax is taken as all bits set. One leading '+' is accepted; a sign
// alone, an empty text or any other character is refused, while leading zeros are allowed.
template <class T>
std::optional<T> parse_decimal(std::string_view text) noexcept {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  constexpr T kMax = ~T{0};
  T v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned d = static_cast<unsigned>(c - '0');
    // Tests before multiplying, so v never wraps. For 64 bits the limit is 18446744073709551615:
    // with v at 1844674407370955161 a final 5 still fits and a 6 is refused.
    if (v > (kMax - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

int hex_digit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string hex_encode(Bytes bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kHexLower[b >> 4]);
    out.push_back(kHexLower[b & 15]);
  }
  return out;
}

// The output size must be exactly half the text length. On a bad digit the bytes before it have
// already been written, so `out` is meaningful only when this returns true.
bool hex_decode_into(std::string_view text, std::span<std::uint8_t> out) noexcept {
  if (text.size() != out.size() * 2) return false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return true;
}

// An empty text decodes to an empty vector, which is distinct from the failure result.
std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out(text.size() / 2);
  if (!hex_decode_into(text, out)) return std::nullopt;
  return out;
}

std::string base64_encode(Bytes bytes) {
  std::string out;
  // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    out.push_back(kBase64[n >> 18 & 63]);
    out.push_back(kBase64[n >> 12 & 63]);
    out.push_back(kBase64[n >> 6 & 63]);
    out.push_back(kBase64[n & 63]);
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    // One byte left over fills two symbols and two bytes fill three, with '=' for the rest. The
    // single byte 0x41 becomes "QQ==".
    std::uint32_t n = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) n |= std::uint32_t{bytes[i + 1]} << 8;
    out.push_back(kBase64[n >> 18 & 63]);
    out.push_back(kBase64[n >> 12 & 63]);
    out.push_back(rest == 2 ? kBase64[n >> 6 & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding counts only in the last group. In "Q=Q=" only the final '=' is taken as padding, so
    // the earlier one reaches base64_value and is refused.
    const std::size_t pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
    std::uint32_t n = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      if (j >= 4 - pad) {
        // Padding shifts in zeros so that the bytes sit at the same places as in a full group:
        // "QQ==" gives 0x410000, whose top byte is 0x41.
        n <<= 6;
        continue;
      }
      const int v = base64_value(text[i + j]);
      if (v < 0) return std::nullopt;
      n = n << 6 | static_cast<std::uint32_t>(v);
    }
    // Bits the padding leaves over must be zero, so each text has one decoding.
    if ((pad == 1 && (n & 0xff) != 0) || (pad == 2 && (n & 0xffff) != 0)) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

// Returns an empty string when it finds nothing to refuse. The order of the tests decides which
// message a text with several faults gets, so moving one changes the wording callers see.
std::string base64_refusal(std::string_view text) {
  auto bad_symbol = [](std::size_t at, char c) {
    return "Invalid symbol " + std::to_string(static_cast<unsigned char>(c)) + ", offset " + std::to_string(at) + ".";
  };
  const std::size_t n = text.size();
  const std::size_t rem = n % 4;
  // A single stray symbol at the end is named before anything earlier.
  if (rem == 1 && text[n - 1] != '=' && base64_value(text[n - 1]) < 0) return bad_symbol(n - 1, text[n - 1]);
  // Every group but the last holds four symbols of the alphabet.
  const std::size_t body = n - rem - (rem == 0 && n > 0 ? 4 : 0);
  for (std::size_t i = 0; i < body; ++i)
    if (base64_value(text[i]) < 0) return bad_symbol(i, text[i]);
  // The last group: two to four symbols, then padding only.
  int values[4] = {0, 0, 0, 0};
  // first_pad remembers where the padding began, because a symbol after it is reported as a
  // misplaced '=' at that offset, not at its own.
  std::size_t symbols = 0, padding = 0, first_pad = 0;
  char last = 0;
  for (std::size_t i = body; i < n; ++i) {
    const char c = text[i];
    if (c == '=') {
      // At least two symbols are needed to make a byte, so '=' in either of the first two places
      // is itself the bad symbol.
      if (i - body < 2) return bad_symbol(i, c);
      if (padding++ == 0) first_pad = i;
      continue;
    }
    if (padding > 0) return bad_symbol(first_pad, '=');
    const int v = base64_value(c);
    if (v < 0) return bad_symbol(i, c);
    values[symbols++] = v;
    last = c;
  }
  if (n > 0 && symbols < 2) return "Invalid input length: " + std::to_string(body + symbols);
  // Unpadded text ends here: "QQ" has two symbols and no padding, and 2 is not a multiple of 4.
  if ((symbols + padding) % 4 != 0) return "Invalid padding";
  const std::uint32_t bits = static_cast<std::uint32_t>(values[0]) << 26 | static_cast<std::uint32_t>(values[1]) << 20 |
                             static_cast<std::uint32_t>(values[2]) << 14 | static_cast<std::uint32_t>(values[3]) << 8;
  // Whole bytes carried by the last group: 2 symbols give 1, 3 give 2 and 4 give 3. The bits below
  // them must be zero, so "QR==" is refused for its 'R', character 82 at offset 1.
  const std::size_t kept = symbols * 6 / 8;
  if ((bits & (~std::uint32_t{0} >> (kept * 8))) != 0)
    return "Invalid last symbol " + std::to_string(static_cast<unsigned char>(last)) + ", offset " +
           std::to_string(body + symbols - 1) + ".";
  return {};
}

std::optional<std::uint64_t> parse_u64(std::string_view text) noexcept { return parse_decimal<std::uint64_t>(text); }
std::optional<u128> parse_u128(std::string_view text) noexcept { return parse_decimal<u128>(text); }

std::string decimal(u128 v) {
  if (v == 0) return "0";
  std::string out;
  while (v != 0) {
    // Digits come out lowest first, so the result is built by reading them backwards. Zero needs
    // its own case above because the loop would write nothing.
    out.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return {out.rbegin(), out.rend()};
}

std::string invalid_number_text(std::string_view text) { return "invalid number: " + std::string(text); }
std::string invalid_amount_text(std::string_view text) { return "invalid amount: " + std::string(text); }

// The prefix is optional and only a lower-case 'x' counts. An empty text and a bare "0x" both mean
// zero, but a '+' must be followed by a digit.
std::optional<u128> parse_hex_quantity(std::string_view text) noexcept {
  if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') text.remove_prefix(2);
  if (text.empty()) return u128{0};
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
  }
  u128 v = 0;
  for (char c : text) {
    const int d = hex_digit(c);
    // The top four bits must be clear before the shift, or a digit would be lost. Leading zeros
    // are therefore free, and up to 32 significant digits fit.
    if (d < 0 || (v >> 124) != 0) return std::nullopt;
    v = v << 4 | static_cast<unsigned>(d);
  }
  return v;
}

// Writes no leading zeros: 255 becomes "0xff".
std::string hex_quantity(u128 v) {
  if (v == 0) return "0x0";
  std::string digits;
  while (v != 0) {
    digits.push_back(kHexLower[static_cast<int>(v & 15)]);
    v >>= 4;
  }
  return "0x" + std::string(digits.rbegin(), digits.rend());
}

// Gives the byte length of the white space character that `s` starts with, or 0 if there is none,
// so callers can use the result both as a test and as the amount to skip.
std::size_t unicode_space_length(std::string_view s) noexcept {
  if (s.empty()) return 0;
  const unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == 0x20 || (c >= 0x09 && c <= 0x0d)) return 1;
  // substr shortens itself at the end of the text, so a cut-off sequence compares unequal and
  // nothing is read past the end.
  auto is = [&](std::string_view seq) { return s.substr(0, seq.size()) == seq; };
  if (is("\xc2\x85") || is("\xc2\xa0")) return 2;
  if (is("\xe1\x9a\x80") || is("\xe2\x80\xa8") || is("\xe2\x80\xa9") || is("\xe2\x80\xaf") || is("\xe2\x81\x9f") ||
      is("\xe3\x80\x80"))
    return 3;
  if (s.size() >= 3 && c == 0xe2 && static_cast<unsigned char>(s[1]) == 0x80) {
    const unsigned char c2 = static_cast<unsigned char>(s[2]);
    if (c2 >= 0x80 && c2 <= 0x8a) return 3;  // U+2000 to U+200A
  }
  return 0;
}

std::string_view trim_unicode_space(std::string_view text) noexcept {
  while (std::size_t n = unicode_space_length(text)) text.remove_prefix(n);
  // A space can only be recognised from its first byte, so each possible length is tried at the
  // end of the text. The match must cover the whole suffix, or a space followed by other bytes
  // would be cut along with them.
  for (;;) {
    std::size_t cut = 0;
    for (std::size_t len : {std::size_t{1}, std::size_t{2}, std::size_t{3}})
      if (text.size() >= len && unicode_space_length(text.substr(text.size() - len)) == len) {
        cut = len;
        break;
      }
    if (cut == 0) return text;
    text.remove_suffix(cut);
  }
}

// Invalid bytes come back as U+FFFD. The replace handler is needed because the library's default
// one throws on invalid UTF-8.
std::string replace_invalid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  using Json = nlohmann::json;
  // The library reads back the one string it has just written, no reply and
  // no number, so its own parser is the right one here.
  return Json::parse(Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace)).get<std::string>();
}

bool is_valid_utf8(std::string_view text) noexcept {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  while (i < n) {
    const unsigned char c = byte(i);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The lead byte fixes the length and, for some values, a narrower range for the second byte.
    // 0xc0 and 0xc1 could only begin overlong forms and match no branch.
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xbf;  // range of the second byte
    if (c >= 0xc2 && c <= 0xdf) {
      len = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
      len = 3;
      if (c == 0xe0)
        lo = 0xa0;  // no overlong forms
      else if (c == 0xed)
        hi = 0x9f;  // no surrogates
    } else if (c >= 0xf0 && c <= 0xf4) {
      len = 4;
      if (c == 0xf0)
        lo = 0x90;
      else if (c == 0xf4)
        hi = 0x8f;  // nothing above U+10FFFF
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is invalid, and this test must come before the
    // reads that follow.
    if (n - i < len) return false;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return false;
    for (std::size_t k = 2; k < len; ++k)
      if ((byte(i + k) & 0xc0) != 0x80) return false;
    i += len;
  }
  return true;
}

namespace {

// True when one of the eight bytes of `w` is below 0x20, a quotation mark or
// a reverse solidus (the bytes a JSON string literal escapes).
constexpr bool any_to_escape(std::uint64_t w) noexcept {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  auto zero_byte = [&](std::uint64_t x) { return (x - ones) & ~x & highs; };
  // The subtraction sets the top bit of a byte below 0x20: 0x1f - 0x20 leaves 0xff. Masking with
  // ~w drops bytes from 0x80 up. A borrow can mark a neighbour wrongly, but only when a lower byte
  // has matched already, so the yes or no for the whole word is exact.
  const std::uint64_t below_space = (w - ones * 0x20) & ~w & highs;
  return (below_space | zero_byte(w ^ (ones * '"')) | zero_byte(w ^ (ones * '\\'))) != 0;
}

// The first byte at or after `i` that a JSON string literal escapes, or the
// end of `text`. Whole words of bytes that pass unchanged are skipped at once.
std::size_t next_to_escape(std::string_view text, std::size_t i) noexcept {
  // `i` must not be beyond the end, or the subtraction below would wrap around. A word with a
  // match is walked byte by byte, as are the last seven bytes or fewer.
  for (;; ++i) {
    while (text.size() - i >= 8) {
      std::uint64_t w;
      // memcpy allows a load from any alignment. Byte order does not matter, since only the
      // presence of a match is asked for.
      std::memcpy(&w, text.data() + i, 8);
      if (any_to_escape(w)) break;
      i += 8;
    }
    if (i == text.size()) return i;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '"' || c == '\\') return i;
  }
}

// How much longer `text` is written as a JSON string literal body.
std::size_t escapes_length(std::string_view text) noexcept {
  std::size_t extra = 0;
  for (std::size_t i = next_to_escape(text, 0); i < text.size(); i = next_to_escape(text, i + 1)) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool short_form = c == '"' || c == '\\' || c == 0x08 || c == 0x09 || c == 0x0a || c == 0x0c || c == 0x0d;
    extra += short_form ? 1 : 5;
  }
  return extra;
}

}  // namespace

// Bytes from 0x80 up are copied as they are, so the result is valid JSON only if the text is valid
// UTF-8.
void append_json_string(std::string& out, std::string_view text) {
  // Room for the text and its quotes at once, and for a long text its
  // escapes and a little of what follows it (the brace of the record it
  // ends): a ledger of many megabytes would otherwise be copied as the
  // output grows, and the copies it outgrew stay with the heap. (The growth
  // stays geometric, so many short strings cost no more.)
  out.reserve(out.size() + text.size() + 2 + (text.size() >= 4096 ? escapes_length(text) + 64 : 0));
  out += '"';
  std::size_t run = 0;  // start of the bytes that pass unchanged
  for (std::size_t i = next_to_escape(text, 0); i < text.size(); i = next_to_escape(text, i + 1)) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Everything before `run` has been dealt with. For a"b the first append writes a, the switch
    // writes the escaped quote, and the append after the loop writes b.
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case 0x08:
        out += "\\b";
        break;
      case 0x09:
        out += "\\t";
        break;
      case 0x0a:
        out += "\\n";
        break;
      case 0x0c:
        out += "\\f";
        break;
      case 0x0d:
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out += kHexLower[c >> 4];
        out += kHexLower[c & 15];
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

namespace {

// Maps capitals to small letters and leaves other bytes alone, so '_' (0x5f) sorts before every
// letter in the legacy order.
unsigned char fold_ascii_upper(unsigned char c) noexcept { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

}  // namespace

// A strict order, false for equal keys. In the legacy order "a" comes before "B", while plain byte
// order puts "B" first.
bool key_before(std::string_view a, std::string_view b, KeyOrder order) noexcept {
  if (order == KeyOrder::legacy_locale) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char x = fold_ascii_upper(static_cast<unsigned char>(a[i]));
      const unsigned char y = fold_ascii_upper(static_cast<unsigned char>(b[i]));
      if (x != y) return x < y;
    }
    // Keys equal apart from case are ordered by length. If the lengths match too, the byte
    // comparison below decides, so "A" comes before "a" and different keys never tie.
    if (a.size() != b.size()) return a.size() < b.size();
  }
  // std::string_view compares its chars as unsigned bytes, a prefix first.
  return a < b;
}

void append_json_double(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";  // JSON has no such number; the reader never yields one
    return;
  }
  // Zero is written apart from the rest to keep its sign.
  if (v == 0) {
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  // Shortest round-trip digits in scientific form: [-]d[.ddd]e(+|-)XX.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e_at = sci.find('e');
  // The digits are held without their point, and exp is the power of ten of the first one: 1.5
  // gives "15" with exp 0.
  std::string digits;
  for (char c : sci.substr(0, e_at))
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int exp = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
  const int n = static_cast<int>(digits.size());
  // Plain notation runs from 0.00001 up to values below 1e16; anything outside is written with an
  // exponent.
  if (exp >= -5 && exp <= 15) {
    if (exp >= n - 1) {
      out += digits;
      // Fills up to the units place: 1e15 has one digit and gets 15 zeros. The ".0" keeps a whole
      // number readable as a floating-point one.
      out.append(static_cast<std::size_t>(exp - n + 1), '0');
      out += ".0";
    } else if (exp >= 0) {
      out += digits.substr(0, static_cast<std::size_t>(exp + 1));
      out += '.';
      out += digits.substr(static_cast<std::size_t>(exp + 1));
    } else {
      out += "0.";
      // The point is followed by one zero fewer than the exponent's size: 1e-05 gives four zeros
      // and then the 1.
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out += digits;
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += 'e';
  // exp cannot be zero here, since that case was written in plain notation. The sign is always
  // present and the exponent has no leading zeros: 1e+16, 1.5e-7.
  out += exp > 0 ? '+' : '-';
  out += std::to_string(exp < 0 ? -exp : exp);
}

}  // namespace vault::encoding
