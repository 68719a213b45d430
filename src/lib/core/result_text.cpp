/*
 * Writes JSON values as compact text by walking the tree and appending each part to one output
 * string, so no nested value needs a string of its own. String values and object keys alike go
 * through append_json_text, which checks the bytes first and then picks the bulk writer for valid
 * text or the library's dump for the rest. error_text stands apart: it yields plain text, without
 * quotes or JSON escaping.
 */
#include "lib/core/result_text.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "vault/encoding.h"

namespace morv {
namespace {

using Json = nlohmann::ordered_json;

// dump puts the quotes around the text itself, so callers add none. The replace handler is needed
// because the library's default handler throws on invalid UTF-8.
std::string replaced(std::string_view s) {
  return Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void append_string(std::string& out, std::string_view s) { append_json_text(out, s); }

template <class Int>
void append_integer(std::string& out, Int v) {
  // The longest 64-bit values, such as -9223372036854775808, take 20 characters, so the conversion
  // cannot run out of room and ec needs no check.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

void append(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      append_integer(out, v.get<std::int64_t>());
      return;
    // Kept apart from the signed case: a value above 9223372036854775807 would come out negative
    // through int64_t.
    case Json::value_t::number_unsigned:
      append_integer(out, v.get<std::uint64_t>());
      return;
    case Json::value_t::string:
      append_string(out, v.get_ref<const std::string&>());
      return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& e : v) {
        if (!first) out += ',';
        first = false;
        append(out, e);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        append_string(out, it.key());
        out += ':';
        append(out, it.value());
      }
      out += '}';
      return;
    }
    default:  // floating point, binary, discarded: rare, written by the library
      out += v.dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
  }
}

}  // namespace

void append_json_text(std::string& out, std::string_view text) {
  if (is_valid_utf8(text)) {
    vault::encoding::append_json_string(out, text);
  } else {
    out += replaced(text);  // the library's own replacement, kept exactly
  }
}

std::string error_text(std::string_view text) {
  const std::string valid = vault::encoding::replace_invalid_utf8(text);
  if (valid.find('\0') == std::string::npos) return valid;
  std::string out;
  // One NUL turns from one byte into six, so this fits a text with a single NUL; with more the
  // string grows as needed.
  out.reserve(valid.size() + 5);
  for (char c : valid) {
    if (c == '\0')
      out += "\\u0000";
    else
      out += c;
  }
  return out;
}

bool is_valid_utf8(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Eight plain ASCII bytes at a time.
    if (n - i >= 8) {
      // memcpy reads the word at any alignment. The mask tests the top bit of each byte, so byte
      // order does not matter.
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      if ((w & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c == 0xE0) {
      // A second byte below 0xA0 would encode a value under U+0800, which has a shorter form.
      len = 3, lo = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
      len = 3;
    } else if (c == 0xED) {
      len = 3, hi = 0x9F;  // no surrogates
    } else if (c == 0xF0) {
      len = 4, lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
      len = 4;
    } else if (c == 0xF4) {
      len = 4, hi = 0x8F;  // nothing above U+10FFFF
    } else {
      return false;
    }
    // The length test must come first, as it keeps the reads below inside the text: E2 82 at the
    // very end has two bytes left of three and is refused.
    if (n - i < len || p[i + 1] < lo || p[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

std::string result_text(const Json& value) {
  std::string out;
  append(out, value);
  return out;
}

}  // namespace morv
