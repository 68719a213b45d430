// Request records of the account commands, read by the one record reader
// (lib/core/records.h): fields in declaration order.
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

}  // namespace morv
