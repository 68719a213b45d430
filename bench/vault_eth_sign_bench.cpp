// Cost of signing an EIP-1559 transaction (a plain transfer, and a token
// transfer with 68 bytes of calldata) from an imported-key vault and from a
// seed vault, beside the floor: Keccak-256 of the same signing payload and
// one libsecp256k1 recoverable signature. Nothing is kept between calls, so
// every call derives the key anew; the signer makes no public key, and the
// "FloorWithPublicKey" lines show what one more derivation per call would add.
// Target: signing from a key vault within 1.5x the floor. On a shared machine
// compare runs with --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <cstdlib>
#include <vector>

#include "bench_allocators.h"
#include "bench_secrets.h"

#include "vault/bip32.h"
#include "vault/encoding.h"
#include "vault/evm_tx.h"
#include "vault/keccak.h"
#include "vault/vault.h"

namespace {

using vault::evm::Eip1559Tx;
using Bytes = std::vector<std::uint8_t>;

using bench::key_secret;
using bench::seed_secret;

Eip1559Tx transfer() {
  Eip1559Tx tx;
  tx.chain_id = 1;
  tx.nonce = 17;
  tx.max_priority_fee_per_gas = 1'500'000'000;
  tx.max_fee_per_gas = 42'000'000'000;
  tx.gas_limit = 21'000;
  tx.to = vault::evm::EthAddressBytes{};
  tx.to->fill(0x5a);
  tx.value = 250'000'000'000'000'000;
  return tx;
}

Eip1559Tx token_transfer() {
  Eip1559Tx tx = transfer();
  tx.gas_limit = 65'000;
  tx.value = 0;
  tx.data = {0xa9, 0x05, 0x9c, 0xbb};  // transfer(address,uint256)
  tx.data.resize(4 + 64, 0x00);
  for (std::size_t i = 16; i < 36; ++i) tx.data[i] = 0x5b;
  tx.data[67] = 0x40;
  return tx;
}

// ------------------------------------------ the floor's signing payload ----

void rlp_string(Bytes& out, const Bytes& s) {
  if (s.size() == 1 && s[0] < 0x80) {
    out.push_back(s[0]);
  } else if (s.size() <= 55) {
    out.push_back(static_cast<std::uint8_t>(0x80 + s.size()));
    out.insert(out.end(), s.begin(), s.end());
  } else {
    out.push_back(0xb8);
    out.push_back(static_cast<std::uint8_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
}

void rlp_uint(Bytes& out, std::uint64_t v) {
  Bytes be;
  for (; v != 0; v >>= 8) be.insert(be.begin(), static_cast<std::uint8_t>(v));
  rlp_string(out, be);
}

// 0x02 || RLP of the nine unsigned fields: what the vault hashes and signs.
Bytes signing_payload(const Eip1559Tx& tx) {
  Bytes items;
  rlp_uint(items, tx.chain_id);
  rlp_uint(items, tx.nonce);
  rlp_uint(items, tx.max_priority_fee_per_gas);
  rlp_uint(items, tx.max_fee_per_gas);
  rlp_uint(items, tx.gas_limit);
  rlp_string(items, tx.to ? Bytes(tx.to->begin(), tx.to->end()) : Bytes{});
  rlp_uint(items, tx.value);
  rlp_string(items, tx.data);
  items.push_back(0xc0);
  Bytes out{0x02};
  if (items.size() <= 55) {
    out.push_back(static_cast<std::uint8_t>(0xc0 + items.size()));
  } else {
    out.push_back(0xf8);
    out.push_back(static_cast<std::uint8_t>(items.size()));
  }
  out.insert(out.end(), items.begin(), items.end());
  return out;
}

void floor_of(benchmark::State& state, const Eip1559Tx& tx, bool with_public_key) {
  const vault::SecretBytes key = key_secret();
  const Bytes payload = signing_payload(tx);
  const secp256k1_context* ctx = vault::detail::secp256k1_ctx();
  {  // The floor signs what the vault signs: the same r comes out.
    const vault::Vault v(key_secret(), 0, std::nullopt, std::nullopt);
    const vault::Digest32 digest = vault::keccak256(payload);
    secp256k1_ecdsa_recoverable_signature sig;
    std::uint8_t compact[64];
    int recid = 0;
    if (secp256k1_ecdsa_sign_recoverable(ctx, &sig, digest.data(), key.data(), nullptr, nullptr) != 1) std::abort();
    secp256k1_ecdsa_recoverable_signature_serialize_compact(ctx, compact, &recid, &sig);
    auto signed_tx = v.sign_eth_eip1559(tx);
    if (!signed_tx || signed_tx->raw.find(vault::encoding::hex_encode({compact, 32})) == std::string::npos)
      std::abort();
  }
  for (auto _ : state) {
    const vault::Digest32 digest = vault::keccak256(payload);
    secp256k1_ecdsa_recoverable_signature sig;
    if (secp256k1_ecdsa_sign_recoverable(ctx, &sig, digest.data(), key.data(), nullptr, nullptr) != 1) std::abort();
    std::uint8_t compact[64];
    int recid = 0;
    secp256k1_ecdsa_recoverable_signature_serialize_compact(ctx, compact, &recid, &sig);
    benchmark::DoNotOptimize(compact);
    if (with_public_key) {
      secp256k1_pubkey pub;
      if (secp256k1_ec_pubkey_create(ctx, &pub, key.data()) != 1) std::abort();
      benchmark::DoNotOptimize(pub);
    }
  }
  state.counters["payload_bytes"] = static_cast<double>(payload.size());
}

void sign_with(benchmark::State& state, vault::SecretBytes secret, std::uint32_t index, const Eip1559Tx& tx) {
  const vault::Vault v(std::move(secret), index, std::nullopt, std::nullopt);
  std::size_t size = 0;
  for (auto _ : state) {
    auto signed_tx = v.sign_eth_eip1559(tx);
    if (!signed_tx) std::abort();
    size = (signed_tx->raw.size() - 2) / 2;
    benchmark::DoNotOptimize(signed_tx);
  }
  state.counters["tx_bytes"] = static_cast<double>(size);
}

void BM_TransferFloor(benchmark::State& s) { floor_of(s, transfer(), false); }
void BM_TransferFloorWithPublicKey(benchmark::State& s) { floor_of(s, transfer(), true); }
void BM_TransferKeyVault(benchmark::State& s) { sign_with(s, key_secret(), 0, transfer()); }
void BM_TransferSeedVault(benchmark::State& s) { sign_with(s, seed_secret(), 3, transfer()); }
void BM_TokenTransferFloor(benchmark::State& s) { floor_of(s, token_transfer(), false); }
void BM_TokenTransferFloorWithPublicKey(benchmark::State& s) { floor_of(s, token_transfer(), true); }
void BM_TokenTransferKeyVault(benchmark::State& s) { sign_with(s, key_secret(), 0, token_transfer()); }
void BM_TokenTransferSeedVault(benchmark::State& s) { sign_with(s, seed_secret(), 3, token_transfer()); }

BENCHMARK(BM_TransferFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransferFloorWithPublicKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransferKeyVault)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransferSeedVault)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TokenTransferFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TokenTransferFloorWithPublicKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TokenTransferKeyVault)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TokenTransferSeedVault)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
