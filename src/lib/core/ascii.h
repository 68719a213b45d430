// ASCII letter case, for hex digits and addresses a peer may write in either case.
#pragma once

#include <cstddef>
#include <string_view>

namespace morv {

// True when `a` and `b` are equal once ASCII letters are folded to lower case.
constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace morv
