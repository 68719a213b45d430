// Helpers of the Cosmos signer tests: addresses of made-up accounts.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "vault/bech32.h"

namespace vault::cosmos::testing {

// The bech32 address of `len` bytes of `fill` under `prefix`.
inline std::string address(const char* prefix, std::uint8_t fill = 0x11, std::size_t len = 20) {
  std::optional<std::string> text = bech32::encode(prefix, std::vector<std::uint8_t>(len, fill));
  if (!text) std::abort();
  return *text;
}

// `s` with its ASCII letters in upper case.
inline std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace vault::cosmos::testing
