// Request records of the miner commands, read by the one record reader
// (lib/core/records.h): fields in declaration order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/core/records.h"
#include "vault/secret.h"

namespace morv {

struct MinerStartReq {
  std::string host;
  std::optional<std::uint16_t> port;
  std::string account;
  std::optional<std::uint32_t> threads;
  std::optional<bool> light;
};

}  // namespace morv
