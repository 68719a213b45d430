// The floor of every unlock figure: libargon2 called directly with the
// vault's parameters, a 32-byte secret and the password the benchmarks use.
#pragma once

#include <argon2.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "vault/sealed.h"

namespace benchfix {

inline constexpr std::string_view kBenchPassword = "bench password";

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
  const bool ok = argon2id_ctx(&ctx) == ARGON2_OK;
  volatile std::uint8_t keep = out[0];
  (void)keep;
  return ok;
}

}  // namespace benchfix
