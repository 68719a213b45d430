// Request records of the vault lifecycle commands, read by the one record reader
// (lib/core/records.h): fields in declaration order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/core/records.h"
#include "vault/secret.h"

namespace morv {

struct ChangePwRequest {
  vault::SecretBytes old_password;
  vault::SecretBytes new_password;
};

}  // namespace morv
