// A sealed seed vault for the benchmarks, made as the wallet's import makes
// one: under the exclusive lock of its lock file, which it leaves beside the
// vault, so a timed unlock opens an existing lock file as every unlock after
// the wallet's first does.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "argon2_floor.h"
#include "vault/locks.h"
#include "vault/sealed.h"

namespace benchfix {

// False when the lock or the seal failed.
inline bool seal_bench_vault(const std::filesystem::path& vault_path) {
  auto locked = vault::session_recovery::lock_if_no_records(vault_path);
  if (!locked || !locked->has_value()) return false;
  std::vector<std::uint8_t> seed(64, 0x11);
  std::array<std::uint8_t, 20> id{};
  return static_cast<bool>(vault::store::seal_new(seed, kBenchPassword, vault_path, id));
}

}  // namespace benchfix
