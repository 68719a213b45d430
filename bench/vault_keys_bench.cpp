// Cost of deriving an account's two addresses and of signing a message.
// Targets: under 1 ms for the addresses, under 0.1 ms for a signature.
#include <benchmark/benchmark.h>

#include "vault/bip39.h"
#include "vault/evm.h"
#include "vault/keys.h"
#include "vault/vault.h"

namespace {

// A fixed phrase gives the same 64-byte seed on every run. Callers build it before their timed
// loop, so the costly BIP-39 stretching stays out of the figures.
vault::SecretBytes bench_seed() {
  auto seed = vault::bip39::seed_from_phrase(
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
      "about",
      "");
  return vault::SecretBytes(seed->data(), 64);
}

// Each iteration derives both addresses of one account, the Cosmos one through the vault and the
// Ethereum one straight from its seed.
void BM_AccountAddresses(benchmark::State& state) {
  vault::Vault v(bench_seed(), 0, std::nullopt, std::nullopt);
  std::uint32_t i = 0;
  for (auto _ : state) {
    auto cosmos = v.address_at(i, vault::kCorePrefix);
    auto eth = vault::evm::eth_address_from_seed(v.secret, i);
    benchmark::DoNotOptimize(cosmos);
    benchmark::DoNotOptimize(eth);
    // Steps through indices 0 to 63, then (63 + 1) % 64 wraps to 0, so consecutive iterations ask
    // for different accounts.
    i = (i + 1) % 64;
  }
}
BENCHMARK(BM_AccountAddresses)->Unit(benchmark::kMicrosecond);

void BM_SignMessage(benchmark::State& state) {
  vault::SecretBytes key(32);
  // A secp256k1 private key must not be zero; this byte ensures that.
  key[31] = 7;
  vault::Vault v(std::move(key), 0, std::nullopt, std::nullopt);  // imported key: no derivation
  const std::string msg = "login:morv:1700000000";
  for (auto _ : state) {
    auto sig = v.sign_message(vault::bytes_of(msg));
    benchmark::DoNotOptimize(sig);
  }
}
BENCHMARK(BM_SignMessage)->Unit(benchmark::kMicrosecond);

// Signs the same text as BM_SignMessage, but from a seed at index 3, so the gap between the two
// shows what seed derivation adds.
void BM_SignMessageSeedVault(benchmark::State& state) {
  vault::Vault v(bench_seed(), 3, std::nullopt, std::nullopt);
  const std::string msg = "login:morv:1700000000";
  for (auto _ : state) {
    auto sig = v.sign_message(vault::bytes_of(msg));
    benchmark::DoNotOptimize(sig);
  }
}
BENCHMARK(BM_SignMessageSeedVault)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
