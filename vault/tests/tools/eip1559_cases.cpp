// Signs a fixed table of EIP-1559 transactions with test vaults and prints one
// JSON line per signature: the case, the vault (and the phrase of a seed
// vault), the signing key and the vault's address, the
// transaction fields (numbers as decimal texts), the raw transaction and its
// hash. The decoder test in ui/tests/native reads these lines and checks them
// with independent code. Test keys only; never part of the program.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "abandon_seed.h"
#include "evm_test_support.h"
#include "vault/vault.h"

namespace {

using vault::evm::Eip1559Tx;
using vault::evm::EthAddressBytes;

constexpr std::uint64_t kU64Max = 0xffffffffffffffffULL;

struct Case {
  std::string name;
  Eip1559Tx tx;
};

// The text must decode to no more bytes than the address holds, since the copy runs over all of
// them; a shorter one would leave zeros at the end.
EthAddressBytes address(std::string_view hex) {
  vault::evm::rlp::Bytes b = vault::evm::testing::from_hex(hex);
  EthAddressBytes out{};
  std::copy(b.begin(), b.end(), out.begin());
  return out;
}

// An ordinary transfer: tip 1.5 gwei, fee cap 40 gwei, value 0.25 ether, and the 21,000 gas a
// plain transfer costs. The rows change copies of it.
Eip1559Tx base(std::uint64_t chain_id) {
  Eip1559Tx tx;
  tx.chain_id = chain_id;
  tx.nonce = 9;
  tx.max_priority_fee_per_gas = 1'500'000'000;
  tx.max_fee_per_gas = 40'000'000'000;
  tx.gas_limit = 21'000;
  tx.to = address("d8da6bf26964af9d7eed9e03e53415d37aa96045");
  tx.value = 250'000'000'000'000'000;
  return tx;
}

// The key is needed only by the last row, which searches for a nonce under it; that row therefore
// differs between signers.
std::vector<Case> cases(const vault::SigningKey& key) {
  std::vector<Case> out;
  out.push_back({"transfer on chain 1", base(1)});
  out.push_back({"transfer on chain 137", base(137)});

  // RLP writes the integer zero as the empty string, 0x80, and not as a 0x00 byte.
  Eip1559Tx zero = base(1);
  zero.nonce = 0;
  zero.max_priority_fee_per_gas = 0;
  zero.max_fee_per_gas = 0;
  zero.value = 0;
  out.push_back({"zero nonce, fees and value", zero});

  Eip1559Tx wide = base(137);
  wide.nonce = kU64Max - 1;  // the highest nonce an account can reach
  wide.max_priority_fee_per_gas = kU64Max;
  wide.max_fee_per_gas = kU64Max;
  wide.gas_limit = kU64Max;
  wide.value = kU64Max;
  out.push_back({"64-bit maxima", wide});

  // RLP writes a value below 0x80 as itself and puts a length byte before larger ones: 0x7f stays
  // 7f, 0x80 becomes 81 80, 0xff becomes 81 ff, 0x100 becomes 82 01 00, 0xffff becomes 82 ff ff
  // and 0x10000 becomes 83 01 00 00.
  Eip1559Tx edges = base(1);
  edges.chain_id = 0x10000;
  edges.nonce = 0x80;
  edges.max_priority_fee_per_gas = 0xff;
  edges.max_fee_per_gas = 0x100;
  edges.gas_limit = 0xffff;
  edges.value = 0x7f;
  out.push_back({"one-byte and length boundaries", edges});

  Eip1559Tx call = base(137);
  call.to = address("3c499c542cef5e3811e1192ce70d8cc03d5c3359");
  call.value = 0;
  call.gas_limit = 65'000;
  // Four selector bytes and two 32-byte words. At 68 bytes the data is past RLP's 55-byte short
  // form, so its header is b8 44.
  call.data = vault::evm::testing::from_hex(
      "a9059cbb000000000000000000000000d8da6bf26964af9d7eed9e03e53415d37aa96045"
      "00000000000000000000000000000000000000000000000000000000000f4240");
  out.push_back({"token call with 68 bytes of data", call});

  Eip1559Tx long_data = base(1);
  long_data.gas_limit = 100'000;
  long_data.data.assign(1024, 0);
  for (std::size_t i = 0; i < long_data.data.size(); ++i) {
    // The cast keeps the low byte: index 36 gives 253 and index 37 gives 260, stored as 4. As 7 is
    // odd, all 256 byte values occur before the pattern repeats. The length 1024 takes two bytes,
    // header b9 04 00.
    long_data.data[i] = static_cast<std::uint8_t>(i * 7 + 1);
  }
  out.push_back({"1024 bytes of data", long_data});

  Eip1559Tx creation = base(1);
  // No recipient marks a creation; fields() prints it as null, distinct from an address of zeros.
  creation.to.reset();
  creation.value = 0;
  creation.gas_limit = 120'000;
  creation.data = vault::evm::testing::from_hex("6080604052348015600f57600080fd5b50603f80601d6000396000f3fe");
  out.push_back({"contract creation", creation});

  Eip1559Tx empty_creation = base(137);
  empty_creation.to.reset();
  empty_creation.value = 0;
  empty_creation.gas_limit = 53'000;
  out.push_back({"contract creation without code", empty_creation});

  // Signed as requested, though nodes refuse them.
  Eip1559Tx tip_above_cap = base(1);
  // One wei over: a tip of 40,000,000,001 against a cap of 40,000,000,000.
  tip_above_cap.max_priority_fee_per_gas = tip_above_cap.max_fee_per_gas + 1;
  out.push_back({"tip above the fee cap", tip_above_cap});
  Eip1559Tx last_nonce = base(1);
  last_nonce.nonce = kU64Max;
  out.push_back({"nonce 2^64-1", last_nonce});

  Eip1559Tx short_sig = base(1);
  // The search depends on the key and the other fields, so they must be final before this call; a
  // later change would alter the signed hash. RLP drops leading zero bytes, so such an r or s is
  // written shorter than 32 bytes.
  short_sig.nonce = vault::evm::testing::nonce_with_short_signature(key, short_sig);
  out.push_back({"r or s with a leading zero byte", short_sig});
  return out;
}

nlohmann::json fields(const Eip1559Tx& tx) {
  auto dec = [](std::uint64_t v) { return std::to_string(v); };
  nlohmann::json j;
  j["chain_id"] = dec(tx.chain_id);
  j["nonce"] = dec(tx.nonce);
  j["max_priority_fee_per_gas"] = dec(tx.max_priority_fee_per_gas);
  j["max_fee_per_gas"] = dec(tx.max_fee_per_gas);
  j["gas_limit"] = dec(tx.gas_limit);
  j["to"] = tx.to ? nlohmann::json("0x" + vault::to_hex(*tx.to)) : nlohmann::json(nullptr);
  j["value"] = dec(tx.value);
  j["data"] = "0x" + vault::to_hex(tx.data);
  return j;
}

}  // namespace

int main() {
  const vault::SecretBytes seed = vault::testing::abandon_seed();
  struct Signer {
    const char* kind;
    vault::SecretBytes secret;
    std::uint32_t index;
  };
  const vault::evm::rlp::Bytes imported =
      vault::evm::testing::from_hex("4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");
  // Each vault takes its secret over, so the two seed rows need their own clones; they differ only
  // in account index.
  Signer signers[] = {
      {"key", vault::SecretBytes(imported.data(), imported.size()), 0},
      {"seed", seed.clone(), 0},
      {"seed", seed.clone(), 3},
  };
  for (Signer& s : signers) {
    // The secret is moved out of the table here, hence the non-const loop; later code reads
    // v.secret and not s.secret.
    vault::Vault v(std::move(s.secret), s.index, std::nullopt, std::nullopt);
    // Derived from the vault's own secret and index, for the nonce search and for the key printed
    // on each line.
    auto key = vault::evm::eth_signing_key_from_seed(v.secret, v.active_index);
    auto addr = v.eth_address();
    if (!key || !addr) return 1;
    for (const Case& c : cases(*key)) {
      auto signed_tx = v.sign_eth_eip1559(c.tx);
      if (!signed_tx) return 1;
      nlohmann::json line;
      line["case"] = c.name;
      line["vault"] = s.kind;
      line["index"] = s.index;
      // A seed is 64 bytes and the imported key 32, so the phrase appears only where one exists.
      if (v.secret.size() == 64) line["phrase"] = vault::testing::kAbandonPhrase;
      line["key"] = "0x" + vault::to_hex({key->secret().data(), 32});
      line["address"] = *addr;
      line["tx"] = fields(c.tx);
      line["raw"] = signed_tx->raw;
      line["hash"] = signed_tx->hash;
      std::printf("%s\n", line.dump().c_str());
    }
  }
  return 0;
}
