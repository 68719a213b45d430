// The floor of every unlock figure: libargon2 called directly with the
// vault's parameters, a 32-byte secret and the password the benchmarks use.
//
//   bare_argon2id()  libargon2 with its own allocation, after
//                    return_free_memory(): fresh memory on every call, as the
//                    wallet's own derivation has (it maps its block for each
//                    one), so neither side starts with pages already
//                    written. The floor the unlock figures are set beside.
//   warm_argon2id()  in one block written once and kept: the computation
//                    alone, what no unlock can go below.
#pragma once

#include <argon2.h>
#include <malloc.h>
#include <time.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vault/sealed.h"

namespace benchfix {

inline constexpr std::string_view kBenchPassword = "bench password";

inline int warm_block(std::uint8_t** memory, std::size_t bytes) {
  static std::vector<std::uint8_t> block;
  if (block.size() < bytes) block.assign(bytes, 0);
  *memory = block.data();
  return ARGON2_OK;
}
inline void keep_block(std::uint8_t*, std::size_t) {}

// One derivation; false when libargon2 refused it.
inline bool derive_floor(bool warm) {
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
  if (warm) {
    ctx.allocate_cbk = &warm_block;
    ctx.free_cbk = &keep_block;
  }
  const bool ok = argon2id_ctx(&ctx) == ARGON2_OK;
  volatile std::uint8_t keep = out[0];
  (void)keep;
  return ok;
}

inline bool bare_argon2id() { return derive_floor(false); }
inline bool warm_argon2id() { return derive_floor(true); }

// Gives the heap's free memory back to the system, so that the next large
// block libargon2 asks for is fresh whatever the heap kept of the last one.
// Called before a timed bare_argon2id, outside its time.
inline void return_free_memory() { ::malloc_trim(0); }

// Milliseconds of this thread's processor time so far.
inline double thread_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Milliseconds of processor time of all this process's threads so far: the
// wallet's unlock derives on a short-lived thread of its own, beside one
// that faults its block in.
inline double process_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One derivation (bare after return_free_memory, or warm) in milliseconds:
// elapsed, and the process's processor time, which a loaded machine's other
// work does not lengthen (the unlock is timed the same way). Negative
// figures when libargon2 refused.
struct FloorTime {
  double ms;
  double cpu_ms;
};
inline FloorTime argon2id_time(bool warm) {
  if (!warm) return_free_memory();
  const double cpu0 = process_cpu_ms();
  const auto t0 = std::chrono::steady_clock::now();
  const bool ok = derive_floor(warm);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  const double cpu_ms = process_cpu_ms() - cpu0;
  return ok ? FloorTime{ms, cpu_ms} : FloorTime{-1, -1};
}

}  // namespace benchfix
