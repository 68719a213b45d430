// The floor of every unlock figure: libargon2 called directly with the
// vault's parameters, a 32-byte secret and the password the benchmarks use,
// in memory already written.
#pragma once

#include <argon2.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vault/sealed.h"

namespace benchfix {

inline constexpr std::string_view kBenchPassword = "bench password";

// libargon2's working memory for the floor: one block, written on first use
// and kept, so every derivation after the first is the computation alone
// (whatever the heap does with large blocks).
inline int warm_block(std::uint8_t** memory, std::size_t bytes) {
  static std::vector<std::uint8_t> block;
  if (block.size() < bytes) block.assign(bytes, 0);
  *memory = block.data();
  return ARGON2_OK;
}
inline void keep_block(std::uint8_t*, std::size_t) {}

// One derivation; false when libargon2 refused it.
inline bool bare_argon2id() {
  std::array<std::uint8_t, 16> salt{};
  std::array<std::uint8_t, 32> pepper{}, out{};
  std::string password(kBenchPassword);
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = out.size();
  ctx.pwd = reinterpret_cast<std::uint8_t*>(password.data());
  ctx.pwdlen = static_cast<std::uint32_t>(password.size());
  ctx.salt = salt.data();
  ctx.saltlen = salt.size();
  ctx.secret = pepper.data();
  ctx.secretlen = pepper.size();
  ctx.t_cost = vault::store::kArgon2Passes;
  ctx.m_cost = vault::store::kArgon2MemoryKiB;
  ctx.lanes = vault::store::kArgon2Lanes;
  ctx.threads = vault::store::kArgon2Lanes;
  ctx.version = ARGON2_VERSION_13;
  ctx.allocate_cbk = &warm_block;
  ctx.free_cbk = &keep_block;
  const bool ok = argon2id_ctx(&ctx) == ARGON2_OK;
  volatile std::uint8_t keep = out[0];
  (void)keep;
  return ok;
}

}  // namespace benchfix
