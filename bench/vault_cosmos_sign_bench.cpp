// Cost of signing a Cosmos transaction (a Send, and a Claim from 20
// validators) from an imported-key vault and from a seed vault, beside the
// floor: SHA-256 of the same SignDoc and one libsecp256k1 signature.
// Targets: a Send from a key vault within 1.5x the floor; from a seed vault
// under 0.2 ms.
#include <benchmark/benchmark.h>
#include <secp256k1.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench_allocators.h"
#include "bench_secrets.h"

#include "vault/bech32.h"
#include "vault/bip32.h"
#include "vault/vault.h"

namespace {

using vault::cosmos::ChainParams;
using vault::cosmos::Intent;

constexpr std::uint64_t kNow = 1'700'000'000'000'000'000ULL;

using bench::key_secret;
using bench::seed_secret;

std::string address(const char* prefix, std::uint8_t fill) {
  return *vault::bech32::encode(prefix, std::vector<std::uint8_t>(20, fill));
}

ChainParams chain_params() {
  return {.chain_id = "morv-mainnet-1",
          .account_number = 4821,
          .sequence = 17,
          .fee_denom = "umorv",
          .fee_amount = 6250,
          .gas_limit = 250000,
          .memo = "paid from the wallet"};
}

Intent send_intent() { return {Intent::Send{address("morv", 0x11), "umorv", 1'500'000}}; }

Intent claim_intent() {
  Intent::Claim claim;
  for (std::uint8_t i = 0; i < 20; ++i) claim.validators.push_back(address("morvvaloper", i + 1));
  return {std::move(claim)};
}

// ------------------------------------------------ the floor's document ----

std::uint64_t read_varint(const std::vector<std::uint8_t>& b, std::size_t& at) {
  std::uint64_t v = 0;
  for (int shift = 0; at < b.size(); shift += 7) {
    const std::uint8_t byte = b[at++];
    v |= std::uint64_t{byte & 0x7fU} << shift;
    if ((byte & 0x80) == 0) break;
  }
  return v;
}

void write_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

void write_field(std::string& out, int field, std::string_view bytes) {
  write_varint(out, static_cast<std::uint64_t>(field) << 3 | 2);
  write_varint(out, bytes.size());
  out.append(bytes);
}

// The SignDoc the signer signed for `tx` (its body and auth-info bytes, the
// chain id and the account number).
std::string sign_doc_of(const std::vector<std::uint8_t>& tx, const ChainParams& p) {
  std::string doc;
  std::size_t at = 0;
  while (at < tx.size()) {
    const std::uint64_t key = read_varint(tx, at);
    const std::size_t len = read_varint(tx, at);
    const int field = static_cast<int>(key >> 3);
    if (field == 1 || field == 2) {
      write_field(doc, field, {reinterpret_cast<const char*>(tx.data() + at), len});
    }
    at += len;
  }
  write_field(doc, 3, p.chain_id);
  write_varint(doc, 4 << 3);
  write_varint(doc, p.account_number);
  return doc;
}

// SHA-256 of the document and one signature with a fixed key: what any
// signer of this document must do at least.
void floor_of(benchmark::State& state, const Intent& intent) {
  const vault::Vault v(key_secret(), 0, std::nullopt, std::nullopt);
  const ChainParams p = chain_params();
  auto tx = v.sign(intent, "morv", p, kNow);
  if (!tx) std::abort();
  const std::string doc = sign_doc_of(*tx, p);
  const secp256k1_context* ctx = vault::detail::secp256k1_ctx();
  for (auto _ : state) {
    const vault::Digest32 digest = vault::sha256(vault::bytes_of(doc));
    secp256k1_ecdsa_signature sig;
    if (secp256k1_ecdsa_sign(ctx, &sig, digest.data(), v.secret.data(), nullptr, nullptr) != 1) {
      std::abort();
    }
    std::uint8_t compact[64];
    secp256k1_ecdsa_signature_serialize_compact(ctx, compact, &sig);
    benchmark::DoNotOptimize(compact);
  }
  state.counters["signdoc_bytes"] = static_cast<double>(doc.size());
}

void sign_with(benchmark::State& state, vault::SecretBytes secret, std::uint32_t index, const Intent& intent) {
  const vault::Vault v(std::move(secret), index, std::nullopt, std::nullopt);
  const ChainParams p = chain_params();
  std::size_t size = 0;
  for (auto _ : state) {
    auto tx = v.sign(intent, "morv", p, kNow);
    if (!tx) std::abort();
    size = tx->size();
    benchmark::DoNotOptimize(tx);
  }
  state.counters["tx_bytes"] = static_cast<double>(size);
}

void BM_SendFloor(benchmark::State& state) { floor_of(state, send_intent()); }
void BM_SendKeyVault(benchmark::State& state) { sign_with(state, key_secret(), 0, send_intent()); }
void BM_SendSeedVault(benchmark::State& state) { sign_with(state, seed_secret(), 3, send_intent()); }
void BM_Claim20Floor(benchmark::State& state) { floor_of(state, claim_intent()); }
void BM_Claim20KeyVault(benchmark::State& state) { sign_with(state, key_secret(), 0, claim_intent()); }
void BM_Claim20SeedVault(benchmark::State& state) { sign_with(state, seed_secret(), 3, claim_intent()); }

BENCHMARK(BM_SendFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SendKeyVault)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SendSeedVault)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Claim20Floor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Claim20KeyVault)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Claim20SeedVault)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
