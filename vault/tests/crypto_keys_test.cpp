// Account keys and addresses on both chain families, for seeds and imported keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "abandon_seed.h"
#include "vault/evm.h"
#include "vault/keys.h"
#include "vault/vault.h"

namespace vault {
namespace {

using testing::abandon_seed;

// Decodes into a buffer of half the text's length, two digits per byte, so an odd last digit is
// ignored. It serves private keys and, further down, raw 20-byte addresses.
SecretBytes key_bytes(std::string_view hex) {
  SecretBytes out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
  }
  return out;
}

// Valid secp256k1 private keys run from 1 to the group order minus 1: kOne is the smallest valid
// key and kOrder the first value that is too large.
constexpr const char* kOne = "0000000000000000000000000000000000000000000000000000000000000001";
constexpr const char* kOrder = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";

TEST(CryptoKeys, abandon_phrase_account_0_addresses) {
  const SecretBytes seed = abandon_seed();
  // The 20 id bytes are the common ground of this test: the cosmos address encodes them, the
  // vault's address must decode back to them, and the vault must report them itself. The prefix
  // changes the text of an address, not the account behind it.
  auto id = account_id_bytes_from_seed(seed, 0);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(to_hex(*id), "28ff5c6d57d8cfd492b6fb42614536ed648e01fd");

  auto cosmos = address_from_id_bytes(*id, "cosmos");
  ASSERT_TRUE(cosmos.has_value());
  EXPECT_EQ(*cosmos, "cosmos19rl4cm2hmr8afy4kldpxz3fka4jguq0auqdal4");

  // The vault gets a clone because the seed is needed again below for the Ethereum address.
  Vault v(seed.clone(), 0, std::nullopt, std::nullopt);
  auto morv = v.address(kCorePrefix);
  ASSERT_TRUE(morv.has_value());
  auto morv_id = account_id_from_bech32(*morv);
  ASSERT_TRUE(morv_id.has_value());
  EXPECT_EQ(to_hex(*morv_id), to_hex(*id));
  auto vid = v.account_id_bytes();
  ASSERT_TRUE(vid.has_value());
  EXPECT_EQ(*vid, *id);

  auto eth = evm::eth_address_from_seed(seed, 0);
  ASSERT_TRUE(eth.has_value());
  EXPECT_EQ(*eth, "0x9858EfFD232B4033E47d90003D41EC34EcaEda94");
}

TEST(CryptoKeys, seed_accounts_differ_by_path_and_index) {
  const SecretBytes seed = abandon_seed();
  auto cosmos0 = secret_bytes_for_index(seed, 0);
  auto cosmos1 = secret_bytes_for_index(seed, 1);
  auto eth0 = evm::eth_signing_key_from_seed(seed, 0);
  ASSERT_TRUE(cosmos0 && cosmos1 && eth0);
  EXPECT_EQ(to_hex({cosmos0->data(), 32}), "c4a4ec7f6f59ce4315399d34107522fbb9076368c1cb9debe1d8af78953417ca");
  EXPECT_NE(to_hex({cosmos0->data(), 32}), to_hex({cosmos1->data(), 32}));
  // Same seed and same index as cosmos0, yet another key, since each chain family derives along
  // its own path.
  EXPECT_EQ(to_hex({eth0->secret().data(), 32}), "1ab1d5cbdf1c880a1b51eacfa0f3d173ec9ecd4690390f52c000d0349159e644");

  // address() follows the vault's active index, here 1, while address_at() takes the index from
  // its caller. They must agree at 1 and differ from account 0.
  Vault v(seed.clone(), 1, std::nullopt, std::nullopt);
  auto a1 = v.address("morv");
  auto a1_at = v.address_at(1, "morv");
  auto a0 = v.address_at(0, "morv");
  ASSERT_TRUE(a1 && a1_at && a0);
  EXPECT_EQ(*a1, *a1_at);
  EXPECT_NE(*a1, *a0);
}

TEST(CryptoKeys, private_key_one_has_the_well_known_ethereum_address) {
  // A 32-byte secret is taken as the private key itself and nothing is derived from it, so scalar
  // 1 must lead straight to its known address.
  auto eth = evm::eth_address_from_seed(key_bytes(kOne), 0);
  ASSERT_TRUE(eth.has_value());
  EXPECT_EQ(*eth, "0x7E5F4552091A69125d5DfCb7b8C2659029395Bdf");
}

TEST(CryptoKeys, imported_key_is_the_same_key_on_both_families) {
  const SecretBytes key = key_bytes("c4a4ec7f6f59ce4315399d34107522fbb9076368c1cb9debe1d8af78953417ca");
  auto cosmos = signing_key_from_seed(key, 0);
  auto eth = evm::eth_signing_key_from_seed(key, 0);
  ASSERT_TRUE(cosmos && eth);
  // With an imported key there is no path to tell the families apart: both use the same key pair,
  // and only the way an address is made from the public key differs.
  EXPECT_EQ(cosmos->public_key(), eth->public_key());
  // The imported key equals the abandon phrase's Cosmos account 0 key.
  auto id = account_id_bytes_from_seed(key, 0);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(to_hex(*id), "28ff5c6d57d8cfd492b6fb42614536ed648e01fd");
}

// Sends each bad combination of secret and index through nine entry points, free functions and
// vault methods alike, and expects one and the same error text from all of them.
TEST(CryptoKeys, derivation_failures_are_key_derivation) {
  const SecretBytes seed = abandon_seed();
  const SecretBytes imported = key_bytes(kOne);
  // A length that is neither the 32 bytes of an imported key nor the 64 of a seed.
  const SecretBytes odd_seed(20);
  struct Case {
    const char* name;
    // Points at the secrets declared above, which therefore must outlive the table; the vault
    // below gets its own clone.
    const SecretBytes* secret;
    // Hardened derivation adds 2^31 to the index in 32 bits, so 0x80000000 is the first index with
    // no room left. An imported key has no accounts to derive and accepts only index 0.
    std::uint32_t index;
  } cases[] = {
      {"imported key, index 1", &imported, 1},
      {"seed, index 2^31", &seed, 0x80000000U},
      {"seed, index 2^32-1", &seed, 0xffffffffU},
      {"20-byte seed", &odd_seed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vault v(c.secret->clone(), c.index, std::nullopt, std::nullopt);
    std::vector<VaultError> errors;
    errors.push_back(secret_bytes_for_index(*c.secret, c.index).error());
    errors.push_back(signing_key_from_seed(*c.secret, c.index).error());
    errors.push_back(account_id_bytes_from_seed(*c.secret, c.index).error());
    errors.push_back(evm::eth_signing_key_from_seed(*c.secret, c.index).error());
    errors.push_back(evm::eth_address_from_seed(*c.secret, c.index).error());
    errors.push_back(v.address_at(c.index, "morv").error());
    errors.push_back(v.address("morv").error());
    errors.push_back(v.account_id_bytes().error());
    errors.push_back(v.sign_message(bytes_of("hi")).error());
    for (const VaultError& e : errors) EXPECT_EQ(e.text(), "key derivation failed");
  }
}

TEST(CryptoKeys, highest_hardened_index_derives) {
  const SecretBytes seed = abandon_seed();
  // 2^31 - 1 is the last index that can be hardened, one below the first failing index of the test
  // above.
  EXPECT_TRUE(account_id_bytes_from_seed(seed, 0x7fffffffU).has_value());
  EXPECT_TRUE(evm::eth_address_from_seed(seed, 0x7fffffffU).has_value());
}

TEST(CryptoKeys, invalid_imported_scalars) {
  // Zero and the group order lie just outside the valid range on either side, so an off-by-one in
  // the range check shows up here.
  for (const char* hex : {"0000000000000000000000000000000000000000000000000000000000000000", kOrder}) {
    SCOPED_TRACE(hex);
    const SecretBytes key = key_bytes(hex);
    // The raw bytes come back untested; making a key of them fails.
    EXPECT_TRUE(secret_bytes_for_index(key, 0).has_value());
    EXPECT_EQ(signing_key_from_seed(key, 0).error().text(), "key derivation failed");
    EXPECT_EQ(evm::eth_address_from_seed(key, 0).error().text(), "key derivation failed");
  }
}

TEST(CryptoKeys, address_bad_prefix_is_address_encoding) {
  Vault v(abandon_seed(), 0, std::nullopt, std::nullopt);
  // The key derives without trouble here; only the prefix is at fault, which is why the error
  // differs from the derivation one. Bech32 itself would permit a hyphen, so refusing it is a
  // narrower rule of this encoder.
  EXPECT_EQ(v.address("Morv").error().text(), "address encoding failed");
  EXPECT_EQ(v.address("mo-rv").error().text(), "address encoding failed");
}

TEST(CryptoKeys, eip55_casing_matches_published_examples) {
  const char* examples[] = {
      "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359",
      "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB", "0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb",
      "0x1234567890123456789012345678901234567890",  // no letters: all digits
  };
  for (const char* text : examples) {
    SCOPED_TRACE(text);
    evm::EthAddressBytes bytes{};
    // text + 2 steps over "0x", leaving 40 digits or 20 bytes. Decoding loses the letter case, so
    // the casing in the result must come from the checksum and cannot be carried over from the
    // input.
    const SecretBytes raw = key_bytes(std::string_view(text + 2));
    std::copy(raw.data(), raw.data() + 20, bytes.begin());
    EXPECT_EQ(evm::to_checksum_address(bytes), text);
  }
}

}  // namespace
}  // namespace vault
