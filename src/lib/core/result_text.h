// The JSON text of a command's result as it goes to the page.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace morv {

// Compact JSON text of `value`, byte for byte what
// value.dump(-1, ' ', false, error_handler_t::replace) writes (a string or
// key that is not valid UTF-8 has each bad sequence replaced by U+FFFD), but
// with valid strings written in runs rather than byte by byte: long texts
// (blobs, long lists) are most of what a large result holds.
std::string result_text(const nlohmann::ordered_json& value);

// Appends `text` as a JSON string exactly as result_text writes a string
// value (invalid UTF-8 replaced the same way).
void append_json_text(std::string& out, std::string_view text);

// An error text as it can reach the page whole: each sequence that is not
// valid UTF-8 replaced by U+FFFD exactly as in result_text, and each NUL
// (which would end the text there) written as the six characters \u0000.
std::string error_text(std::string_view text);

// True when `text` is valid UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF).
bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace morv
