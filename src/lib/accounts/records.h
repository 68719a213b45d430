// Request records of the account commands, read by the one record reader
// (lib/core/records.h): fields in declaration order; and their result
// records, written by the one result writer (lib/core/record_writer.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/core/records.h"
#include "vault/secret.h"

namespace morv {

struct SetSafeRequest {
  std::optional<std::string> cosmos;
  std::optional<std::string> eth;
  vault::SecretBytes password;
};

// One account as the page lists it; `eth_address` null when the account has none.
struct AccountView {
  std::uint32_t index = 0;
  std::string label;
  std::string morv_address;
  std::optional<std::string> eth_address;
  bool active = false;
  bool hidden = false;
};

// The stored safe addresses, each null when not set.
struct SafeAddressView {
  std::optional<std::string> cosmos;
  std::optional<std::string> eth;
};

}  // namespace morv
