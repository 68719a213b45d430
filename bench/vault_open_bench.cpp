// Unlocking a sealed vault against the bare Argon2id derivation it is built
// on: everything around the derivation (locks, file reads, HKDF, AES-GCM,
// accounts file) should stay within a few per cent of it. The bare
// derivation starts on fresh memory as the wallet's does (argon2_floor.h);
// Argon2idWarm is the computation alone, in memory already written.
//
//   UnlockCommandOverBare/N  the vault_unlock command through the dispatcher
//                   over a vault of N accounts, in turns with the bare
//                   derivation; counters unlock_ms, argon2id_ms and
//                   unlock_over_argon2id (target at 10,000 accounts: <= 1.1)
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "argon2_floor.h"
#include "channel_fixture.h"
#include "sealed_fixture.h"
#include "vault/accounts.h"
#include "vault/device.h"
#include "vault/locks.h"
#include "vault/sealed.h"

namespace {

namespace fs = std::filesystem;
namespace store = vault::store;

constexpr std::string_view kPassword = benchfix::kBenchPassword;

struct BenchVault {
  fs::path dir;
  fs::path path;
  BenchVault() {
    std::string tmpl = (fs::temp_directory_path() / "morv-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    path = dir / "vault.json";
    if (!benchfix::seal_bench_vault(path)) std::abort();
    vault::AccountMeta a;
    a.label = "Account 1";
    a.cosmos_id_hex = std::string(40, '0');
    a.eth_addr = "0x" + std::string(40, '0');
    (void)store::write_accounts(path, 0, {a});
  }
  ~BenchVault() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

BenchVault& bench_vault() {
  static BenchVault v;
  return v;
}

// The store's part of an unlock: shared lock, open, active index, lifecycle
// data and the device-bound recovery root key.
void BM_VaultUnlockPath(benchmark::State& state) {
  const fs::path& p = bench_vault().path;
  for (auto _ : state) {
    auto guard = vault::session_recovery::lock_for_vault_access(p);
    auto secret = store::open(kPassword, p);
    if (!guard || !secret) state.SkipWithError("unlock failed");
    benchmark::DoNotOptimize(store::accounts_active(p));
    auto meta = store::vault_lifecycle_metadata(p);
    auto root = store::derive_device_bound_subkey(
        p, {secret->data(), secret->size()},
        {reinterpret_cast<const std::uint8_t*>(store::kRecoveryRootLabel.data()), store::kRecoveryRootLabel.size()});
    benchmark::DoNotOptimize(meta);
    benchmark::DoNotOptimize(root);
  }
}

// Page faults of this process so far: what fresh working memory costs
// beside the computation, counted whatever the machine's load.
long minor_faults() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

void count_faults(benchmark::State& state, long before) {
  state.counters["faults_per_derivation"] =
      static_cast<double>(minor_faults() - before) / static_cast<double>(state.iterations());
}

// store::open alone.
void BM_VaultOpen(benchmark::State& state) {
  const fs::path& p = bench_vault().path;
  const long faults = minor_faults();
  for (auto _ : state) {
    auto secret = store::open(kPassword, p);
    if (!secret) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(secret);
  }
  count_faults(state, faults);
}

using benchfix::bare_argon2id;
using benchfix::return_free_memory;

void BM_Argon2idBare(benchmark::State& state) {
  const long faults = minor_faults();
  for (auto _ : state) {
    state.PauseTiming();
    return_free_memory();
    state.ResumeTiming();
    if (!bare_argon2id()) state.SkipWithError("argon2 failed");
  }
  count_faults(state, faults);
}

void BM_Argon2idWarm(benchmark::State& state) {
  for (auto _ : state)
    if (!benchfix::warm_argon2id()) state.SkipWithError("argon2 failed");
}

// Both in turn within one loop, so load changes on the machine hit both
// alike; the counter open_over_bare is the ratio of their summed times.
void BM_OpenOverBareInterleaved(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const fs::path& p = bench_vault().path;
  Clock::duration open_total{}, bare_total{};
  for (auto _ : state) {
    return_free_memory();
    auto t0 = Clock::now();
    bool ok = bare_argon2id();
    auto t1 = Clock::now();
    auto secret = store::open(kPassword, p);
    auto t2 = Clock::now();
    if (!ok || !secret) state.SkipWithError("derivation failed");
    bare_total += t1 - t0;
    open_total += t2 - t1;
  }
  state.counters["open_over_bare"] =
      std::chrono::duration<double>(open_total).count() / std::chrono::duration<double>(bare_total).count();
}

void BM_UnlockCommandOverBare(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  benchfix::Channel ch(static_cast<int>(state.range(0)), true);
  const std::string password = "{\"password\":\"" + std::string(kPassword) + "\"}";
  Clock::duration unlock_total{}, bare_total{};
  for (auto _ : state) {
    return_free_memory();
    auto t0 = Clock::now();
    bool ok = bare_argon2id();
    auto t1 = Clock::now();
    ok = ch.call("vault_unlock", password) && ok;
    auto t2 = Clock::now();
    state.PauseTiming();
    ok = ch.call("vault_lock", "{}") && ok;
    state.ResumeTiming();
    if (!ok) state.SkipWithError("unlock failed");
    bare_total += t1 - t0;
    unlock_total += t2 - t1;
  }
  state.counters["unlock_ms"] =
      std::chrono::duration<double, std::milli>(unlock_total).count() / static_cast<double>(state.iterations());
  state.counters["argon2id_ms"] =
      std::chrono::duration<double, std::milli>(bare_total).count() / static_cast<double>(state.iterations());
  state.counters["unlock_over_argon2id"] =
      std::chrono::duration<double>(unlock_total).count() / std::chrono::duration<double>(bare_total).count();
}

BENCHMARK(BM_Argon2idBare)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Argon2idWarm)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_VaultOpen)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_VaultUnlockPath)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenOverBareInterleaved)->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(BM_UnlockCommandOverBare)->Arg(1)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(4.0);

}  // namespace

BENCHMARK_MAIN();
