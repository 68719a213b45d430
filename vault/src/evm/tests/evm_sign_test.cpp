// EIP-1559 signing: the unsigned items, the signed envelope and its hash, low
// S, and which key signs for a seed vault and for an imported-key vault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "abandon_seed.h"
#include "evm/eip1559.h"
#include "evm_test_support.h"
#include "vault/keccak.h"
#include "vault/vault.h"

namespace vault::evm {
namespace {

using testing::decode_list;
using testing::from_hex;
using testing::recover_address;
using vault::testing::abandon_seed;

constexpr const char* kImportedKey = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
// The address that belongs to kImportedKey, in its EIP-55 mixed case. The tests compare it as
// text, so the case of each letter matters.
constexpr const char* kImportedAddress = "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23";
constexpr std::uint64_t kU64Max = 0xffffffffffffffffULL;
// Kept as 64 lowercase hex digits so that comparing it as a string with another number written the
// same way orders them by value.
const std::string kHalfOrder = "7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a0";

SecretBytes secret_of(const rlp::Bytes& b) { return SecretBytes(b.data(), b.size()); }

EthAddressBytes address_bytes(std::uint8_t fill) {
  EthAddressBytes a;
  a.fill(fill);
  return a;
}

// A plain transfer that the tests copy and alter: a tip of 1.5 gwei, a cap of 30 gwei and a value
// of 10^18 wei, which is one ether and still fits in 64 bits. The data field is not set.
Eip1559Tx transfer() {
  Eip1559Tx tx;
  tx.chain_id = 1;
  tx.nonce = 7;
  tx.max_priority_fee_per_gas = 1'500'000'000;
  tx.max_fee_per_gas = 30'000'000'000;
  tx.gas_limit = 21'000;
  tx.to = address_bytes(0x35);
  tx.value = 1'000'000'000'000'000'000;
  return tx;
}

// Wraps the unsigned items in their list header but leaves out the type byte and the signature, so
// the expected strings can be worked out by hand.
std::string unsigned_list_hex(const Eip1559Tx& tx) {
  rlp::Bytes items;
  append_tx_fields(items, tx);
  rlp::Bytes out;
  rlp::append_list(out, items);
  return to_hex(out);
}

TEST(EvmSign, unsigned_items_encode_as_the_network_expects) {
  // Sets just the chain id and gas limit. The list is then 01, three 80s, 82 52 08, three more 80s
  // and c0, which is 11 bytes and gives the header cb.
  Eip1559Tx creation;
  creation.chain_id = 1;
  creation.gas_limit = 21'000;

  // The values sit on encoding limits: nonce 127 is a single byte, a tip of 128 needs a header (81
  // 80), and the fee cap fills eight bytes. With 56 bytes of data in the long form, the items add
  // up to 98 bytes, hence f8 62.
  Eip1559Tx wide;
  wide.chain_id = 137;
  wide.nonce = 127;
  wide.max_priority_fee_per_gas = 128;
  wide.max_fee_per_gas = kU64Max;
  wide.gas_limit = 21'000;
  wide.to = address_bytes(0x11);
  wide.value = 1;
  wide.data.assign(56, 0xab);

  struct Case {
    const char* name;
    Eip1559Tx tx;
    std::string want;
  } cases[] = {
      // nonce, value, data and the absent recipient are each the empty string.
      {"zeros and contract creation", creation, "cb01808080825208808080c0"},
      {"Polygon, wide fields, 56 bytes of data", wide,
       "f862"
       "8189"
       "7f"
       "8180"
       "88ffffffffffffffff"
       "825208"
       "94" +
           std::string(40, '1') +
           "01"
           "b838" +
           to_hex(wide.data) + "c0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unsigned_list_hex(c.tx), c.want);
  }
}

struct Signer {
  const char* name;
  std::string secret_hex;  // empty: the abandon phrase's seed
  std::uint32_t index;
};

// An empty secret_hex selects the seed, so a case cannot use it to stand for an empty imported
// key.
Vault vault_of(const Signer& s) {
  SecretBytes secret = s.secret_hex.empty() ? abandon_seed() : secret_of(from_hex(s.secret_hex));
  return Vault(std::move(secret), s.index, std::nullopt, std::nullopt);
}

// Decodes a signed envelope, checks its form and returns its twelve items.
std::vector<testing::RlpItem> signed_items(const SignedEthTx& signed_tx) {
  EXPECT_EQ(signed_tx.raw.substr(0, 4), "0x02");
  // The search starts at index 2 because the x of the prefix is not a hex digit. Uppercase digits
  // would fail as well.
  EXPECT_EQ(signed_tx.raw.find_first_not_of("0123456789abcdef", 2), std::string::npos);
  const rlp::Bytes raw = from_hex(signed_tx.raw);
  EXPECT_EQ(signed_tx.hash, "0x" + to_hex(keccak256(raw)));
  // The type byte is not part of the RLP list, so decoding starts one byte in.
  auto items = decode_list(ByteView(raw).subspan(1));
  EXPECT_TRUE(items.has_value());
  // ASSERT macros cannot be used in a function that returns a value, so a failed decode yields an
  // empty vector, and the callers stop at their own check for 12 items.
  if (!items) return {};
  EXPECT_EQ(items->size(), 12U);
  return *items;
}

// The encodings of the first nine items (the unsigned fields) read back.
rlp::Bytes first_nine(const std::vector<testing::RlpItem>& items) {
  rlp::Bytes out;
  // Joins the full encodings, headers included, so the result can go straight into append_list.
  // The second bound keeps a short list from being read past its end.
  for (std::size_t i = 0; i < 9 && i < items.size(); ++i) {
    out.insert(out.end(), items[i].encoding.begin(), items[i].encoding.end());
  }
  return out;
}

// The digest a signer of these items signed: Keccak-256 of 0x02 and the list
// of the first nine, as read back from the envelope.
Digest32 digest_of(const std::vector<testing::RlpItem>& items) {
  // Built from what the envelope contains and not by eip1559_sighash, so a signature over anything
  // other than the fields sent would recover to a different address.
  rlp::Bytes preimage{0x02};
  rlp::append_list(preimage, first_nine(items));
  return keccak256(preimage);
}

TEST(EvmSign, envelope_recovers_to_the_active_account) {
  const Signer signers[] = {
      {"imported key", kImportedKey, 0},
      {"seed, account 0", "", 0},
      {"seed, account 3", "", 3},
  };
  Eip1559Tx creation = transfer();
  creation.chain_id = 137;
  // With no recipient and some data, this is a contract creation, so the empty recipient item is
  // also covered by a real signature.
  creation.to.reset();
  creation.value = 0;
  creation.data = {0x60, 0x80, 0x60, 0x40, 0x52};
  // Nothing is validated: a zero chain id and gas limit, a tip above the cap.
  Eip1559Tx odd = transfer();
  odd.chain_id = 0;
  odd.gas_limit = 0;
  odd.max_priority_fee_per_gas = odd.max_fee_per_gas + 1;
  // The largest 64-bit values check that wide integers survive the trip through the envelope.
  odd.nonce = kU64Max;
  odd.value = kU64Max;
  const Eip1559Tx txs[] = {transfer(), creation, odd};

  for (const Signer& signer : signers) {
    SCOPED_TRACE(signer.name);
    const Vault v = vault_of(signer);
    auto address = v.eth_address();
    ASSERT_TRUE(address.has_value());
    for (const Eip1559Tx& tx : txs) {
      auto signed_tx = v.sign_eth_eip1559(tx);
      ASSERT_TRUE(signed_tx.has_value());
      std::vector<testing::RlpItem> items = signed_items(*signed_tx);
      ASSERT_EQ(items.size(), 12U);

      rlp::Bytes unsigned_items;
      append_tx_fields(unsigned_items, tx);
      // The nine fields in the envelope must match the request byte for byte; recovery alone would
      // not show that the right transaction was signed.
      EXPECT_EQ(to_hex(first_nine(items)), to_hex(unsigned_items));
      const rlp::Bytes& parity = items[9].payload;
      const rlp::Bytes& r = items[10].payload;
      const rlp::Bytes& s = items[11].payload;
      // A parity of 0 is an integer zero and so has an empty payload; a 00 byte would be wrong
      // here.
      ASSERT_TRUE(parity.empty() || parity == rlp::Bytes{0x01});
      ASSERT_TRUE(!r.empty() && r.size() <= 32 && r[0] != 0);
      ASSERT_TRUE(!s.empty() && s.size() <= 32 && s[0] != 0);
      // Pads s back to 64 digits so that the string comparison below is numeric. A 31-byte s gets
      // two zeros in front.
      std::string s_hex = std::string(64 - 2 * s.size(), '0') + to_hex(s);
      EXPECT_LE(s_hex, kHalfOrder);

      auto signer_address = recover_address(digest_of(items), r, s, parity.empty() ? 0 : 1);
      ASSERT_TRUE(signer_address.has_value());
      EXPECT_EQ(*signer_address, *address);

      // Signing the same transaction twice must give identical bytes. The search for a short
      // signature further down depends on this too.
      auto again = v.sign_eth_eip1559(tx);
      ASSERT_TRUE(again.has_value());
      EXPECT_EQ(again->raw, signed_tx->raw);
      EXPECT_EQ(again->hash, signed_tx->hash);
    }
  }
}

// The key is kept from one signature to the next: each signature is still
// made by the account active at that moment, and an imported key signs as
// no other account.
TEST(EvmSign, every_signature_is_made_by_the_account_active_then) {
  Vault v = vault_of({"seed", "", 0});
  const Eip1559Tx tx = transfer();
  // The order covers the first use, a switch, a repeat on the same account, a return to an earlier
  // account and a move to a new one.
  for (const std::uint32_t index : {0U, 3U, 3U, 0U, 7U}) {
    SCOPED_TRACE(index);
    // The index is assigned directly with no other call to announce it, so the vault has to notice
    // the change when it next signs.
    v.active_index = index;
    auto address = v.eth_address();
    auto signed_tx = v.sign_eth_eip1559(tx);
    ASSERT_TRUE(address.has_value() && signed_tx.has_value());
    std::vector<testing::RlpItem> items = signed_items(*signed_tx);
    ASSERT_EQ(items.size(), 12U);
    auto signer_address =
        recover_address(digest_of(items), items[10].payload, items[11].payload, items[9].payload.empty() ? 0 : 1);
    // Compares optionals, so a failed recovery shows up as a mismatch and no empty value is
    // dereferenced.
    EXPECT_EQ(signer_address, std::optional<std::string>(*address));
  }
  Vault key = vault_of({"imported key", kImportedKey, 0});
  // Account 0 has to sign first, so that a key may already be kept when the index moves to 1. The
  // next signature must still fail and not reuse that key.
  ASSERT_TRUE(key.sign_eth_eip1559(tx).has_value());
  key.active_index = 1;
  EXPECT_EQ(key.sign_eth_eip1559(tx).error().text(), "key derivation failed");
}

TEST(EvmSign, short_r_or_s_is_encoded_without_leading_zeros_and_still_recovers) {
  const Vault v = vault_of({"imported key", kImportedKey, 0});
  // The search below needs the same key the vault signs with, so it is derived from the vault's
  // own secret at account 0.
  auto key = eth_signing_key_from_seed(v.secret, 0);
  ASSERT_TRUE(key.has_value());
  Eip1559Tx tx = transfer();
  // About one signature in 256 has an r that starts with a zero byte, so a fixed nonce would
  // rarely reach this case. The nonce found here works because the vault's signature for the same
  // transaction comes out the same.
  tx.nonce = testing::nonce_with_short_signature(*key, tx);
  auto signed_tx = v.sign_eth_eip1559(tx);
  ASSERT_TRUE(signed_tx.has_value());
  std::vector<testing::RlpItem> items = signed_items(*signed_tx);
  ASSERT_EQ(items.size(), 12U);
  const rlp::Bytes& r = items[10].payload;
  const rlp::Bytes& s = items[11].payload;
  // Either number may be the short one. The checks that follow make sure it lost its zero bytes
  // without becoming empty.
  EXPECT_TRUE(r.size() < 32 || s.size() < 32);
  ASSERT_FALSE(r.empty() || s.empty());
  EXPECT_NE(r[0], 0);
  EXPECT_NE(s[0], 0);
  auto signer_address = recover_address(digest_of(items), r, s, items[9].payload.empty() ? 0 : 1);
  ASSERT_TRUE(signer_address.has_value());
  EXPECT_EQ(*signer_address, kImportedAddress);
}

TEST(EvmSign, key_choice_follows_the_vault_kind_and_active_account) {
  const Eip1559Tx tx = transfer();
  const SecretBytes seed = abandon_seed();
  auto seed0 = eth_address_from_seed(seed, 0);
  auto seed3 = eth_address_from_seed(seed, 3);
  ASSERT_TRUE(seed0 && seed3);
  // If both accounts had the same address, the seed cases below could not tell which key had
  // signed.
  ASSERT_NE(*seed0, *seed3);
  struct Case {
    Signer signer;
    std::string want;  // the signer's address, or the error text
  } cases[] = {
      {{"imported key, account 0", kImportedKey, 0}, kImportedAddress},
      {{"imported key, account 1", kImportedKey, 1}, "key derivation failed"},
      {{"seed, account 0", "", 0}, *seed0},
      {{"seed, account 3", "", 3}, *seed3},
      {{"seed, account 2^31", "", 0x80000000U}, "key derivation failed"},
      {{"imported zero key", std::string(64, '0'), 0}, "key derivation failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signer.name);
    const Vault v = vault_of(c.signer);
    auto signed_tx = v.sign_eth_eip1559(tx);
    auto address = v.eth_address();
    // The 0x prefix separates expected addresses from expected error texts. For an error, signing
    // and the address lookup must both fail with the same text, so neither accepts a key that the
    // other refuses.
    if (c.want.substr(0, 2) != "0x") {
      ASSERT_FALSE(signed_tx.has_value());
      EXPECT_EQ(signed_tx.error().text(), c.want);
      ASSERT_FALSE(address.has_value());
      EXPECT_EQ(address.error().text(), c.want);
      continue;
    }
    ASSERT_TRUE(signed_tx.has_value());
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(*address, c.want);
    std::vector<testing::RlpItem> items = signed_items(*signed_tx);
    ASSERT_EQ(items.size(), 12U);
    auto signer_address =
        recover_address(digest_of(items), items[10].payload, items[11].payload, items[9].payload.empty() ? 0 : 1);
    EXPECT_EQ(signer_address, c.want);
  }
}

TEST(EvmSign, high_s_is_replaced_by_its_complement_with_the_parity_flipped) {
  // A small fixed r of 42, which must come back unchanged in each case because just the second
  // half may be rewritten.
  const std::string r = std::string(62, '0') + "2a";
  // The last case checks the borrow: the low bytes of n are 41 41 and those of s are 3f 42. 0x41 -
  // 0x42 leaves ff and borrows, then 0x41 - 0x3f - 1 leaves 01, giving 1ff.
  struct Case {
    const char* name;
    std::string s;
    bool changed;
    std::string want_s;
  } cases[] = {
      {"n/2 stays", kHalfOrder, false, kHalfOrder},
      {"1 stays", std::string(63, '0') + "1", false, std::string(63, '0') + "1"},
      {"n/2 + 1 becomes n/2", "7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a1", true, kHalfOrder},
      {"n - 1 becomes 1", "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140", true,
       std::string(63, '0') + "1"},
      {"borrow across bytes", "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0363f42", true,
       std::string(61, '0') + "1ff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rlp::Bytes rs = from_hex(r + c.s);
    std::array<std::uint8_t, 64> compact{};
    std::copy(rs.begin(), rs.end(), compact.begin());
    // Each s is tried with both parities, since the flip has to work in both directions. The array
    // is copied anew each time because enforce_low_s changes it in place.
    for (int parity : {0, 1}) {
      std::array<std::uint8_t, 64> sig = compact;
      int recovery_id = parity;
      EXPECT_EQ(enforce_low_s(sig, recovery_id), c.changed);
      EXPECT_EQ(to_hex(sig), r + c.want_s);
      EXPECT_EQ(recovery_id, c.changed ? parity ^ 1 : parity);
    }
  }
}

}  // namespace
}  // namespace vault::evm
