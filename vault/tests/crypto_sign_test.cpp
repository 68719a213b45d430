// Message signatures (RFC 6979, low S), the Ed25519 streaming requester key,
// and the wiping of key material on release.
#include <gtest/gtest.h>

#include <cstdlib>

#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "abandon_seed.h"
#include "vault/bip39.h"
#include "vault/keys.h"
#include "vault/sign.h"
#include "vault/encoding.h"
#include "vault/vault.h"

namespace vault {
namespace {

// The buffer is exactly half the text's length, and empty text gives an empty buffer, which the
// Ed25519 test uses for its empty message. Bad hex in a literal is a mistake in the test itself,
// so it aborts instead of returning an error.
SecretBytes from_hex(std::string_view hex) {
  SecretBytes out(hex.size() / 2);
  if (!vault::encoding::hex_decode_into(hex, {out.data(), out.size()})) std::abort();
  return out;
}

using testing::abandon_seed;

// s <= n/2, compared as 32 big-endian bytes.
bool low_s(const std::array<std::uint8_t, 64>& sig) {
  // This is n/2 rounded down. As n is odd, exactly one of s and n - s is at or below it, which is
  // what makes the low form of a signature unique.
  static const std::uint8_t half_n[32] = {0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                          0xff, 0xff, 0xff, 0xff, 0xff, 0x5d, 0x57, 0x6e, 0x73, 0x57, 0xa4,
                                          0x50, 0x1d, 0xdf, 0xe9, 0x2f, 0x46, 0x68, 0x1b, 0x20, 0xa0};
  // The signature is r followed by s, 32 bytes each, so s starts at offset 32. With big-endian
  // bytes of equal length, memcmp gives the numeric order.
  return std::memcmp(sig.data() + 32, half_n, 32) <= 0;
}

TEST(CryptoSign, rfc6979_secp256k1_vectors) {
  // Widely published deterministic-signature vectors for secp256k1 with
  // SHA-256 (low-S form).
  struct Case {
    // The third key, ending in 4140, is the group order minus one, the largest valid private key.
    const char* key;
    const char* message;
    // r and s in hex, 64 digits each; with deterministic nonces the whole signature can be
    // compared and not merely verified.
    const char* signature;
  } cases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000001", "Satoshi Nakamoto",
       "934b1ea10a4b3c1757e2b0c017d0b6143ce3c9a7e6a4a49860d7a6ab210ee3d8"
       "2442ce9d2b916064108014783e923ec36b49743e2ffa1c4496f01a512aafd9e5"},
      {"0000000000000000000000000000000000000000000000000000000000000001",
       "All those moments will be lost in time, like tears in rain. Time to die...",
       "8600dbd41e348fe5c9465ab92d23e3db8b98b873beecd930736488696438cb6b"
       "547fe64427496db33bf66019dacbf0039c04199abb0122918601db38a72cfc21"},
      {"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140", "Satoshi Nakamoto",
       "fd567d121db66e382991534ada77a6bd3106f0a1098c231e47993447cd6af2d0"
       "6b39cd0eb1bc8603e159ef5c20a5c8ad685a45b06ce9bebed3f153d10d93bed5"},
      {"f8b8af8ce3c7cca5e300d33939540c10d45ce001b8f252bfbc57ba0342904181", "Alan Turing",
       "7063ae83e7f62bbb171798131b4a0564b956930092b33b07b395615d9ec7e15c"
       "58dfcc1e00a35e1572f366ffe34ba0fc47db1e7189759b9fb233c5b05ab388ea"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const SecretBytes key_bytes = from_hex(c.key);
    // from_bytes gets a bare pointer without a length, so the caller must provide 32 readable
    // bytes.
    auto key = SigningKey::from_bytes(key_bytes.data());
    ASSERT_TRUE(key.has_value());
    auto sig = sign_message_with(*key, bytes_of(c.message));
    ASSERT_TRUE(sig.has_value());
    EXPECT_EQ(to_hex(sig->signature), c.signature);
    // No key is passed in, because the signed result carries its public key along; the second
    // check makes sure that verification really depends on the message.
    EXPECT_TRUE(verify_message(*sig, bytes_of(c.message)));
    EXPECT_FALSE(verify_message(*sig, bytes_of("something else")));
  }
}

TEST(CryptoSign, sign_message_is_deterministic_low_s_and_matches_the_account) {
  Vault v(abandon_seed(), 0, std::nullopt, std::nullopt);
  std::vector<std::string> seen;
  for (std::uint32_t index : {0U, 1U}) {
    // The index is read at each call, so one vault can switch accounts between signatures without
    // being rebuilt.
    v.active_index = index;
    for (const char* msg : {"", "hello", "a longer message that spans more than one block ....."}) {
      SCOPED_TRACE(std::to_string(index) + ":" + msg);
      auto a = v.sign_message(bytes_of(msg));
      auto b = v.sign_message(bytes_of(msg));
      ASSERT_TRUE(a && b);
      // The nonce is derived from key and message, not drawn at random, so signing twice must give
      // identical bytes.
      EXPECT_EQ(a->signature, b->signature);
      EXPECT_TRUE(low_s(a->signature));
      EXPECT_TRUE(verify_message(*a, bytes_of(msg)));
      auto id = v.account_id_bytes();
      ASSERT_TRUE(id.has_value());
      // Links signature and account: the id computed from the signature's public key must be the
      // one the vault reports for the active index.
      EXPECT_EQ(account_id_from_public_key(a->public_key), *id);
      // Gathers three signatures for account 0 and then three for account 1, so seen[i] and seen[i
      // + 3] belong to the same message. The loop at the end relies on that 3; adding a message
      // means changing it there too.
      seen.push_back(to_hex(a->signature));
    }
  }
  // Another account signs the same messages differently.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(seen[i], seen[i + 3]);
}

TEST(CryptoSign, imported_key_signs_only_as_account_0) {
  SecretBytes key = from_hex("0000000000000000000000000000000000000000000000000000000000000001");
  Vault v(std::move(key), 0, std::nullopt, std::nullopt);
  auto sig = v.sign_message(bytes_of("Satoshi Nakamoto"));
  ASSERT_TRUE(sig.has_value());
  // Key and message are those of the first RFC 6979 case above, so the vault must reach the same
  // signature as signing with the key directly.
  EXPECT_EQ(to_hex(sig->signature).substr(0, 8), "934b1ea1");
  // An imported key has no further accounts; signing must fail here instead of quietly using the
  // key of account 0.
  v.active_index = 1;
  EXPECT_EQ(v.sign_message(bytes_of("x")).error().text(), "key derivation failed");
}

TEST(CryptoSign, ed25519_rfc8032_tests_1_to_3) {
  struct Case {
    const char* seed;
    const char* public_key;
    // Hex, not text: "72" is the single byte 0x72 and "af82" is two bytes.
    const char* message;
    const char* signature;
  } cases[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9"
       "b46bd25bf5f0595bbe24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f1"
       "1d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984d"
       "c6594a7c15e9716ed28dc027beceea1ec40a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.public_key);
    const SecretBytes seed = from_hex(c.seed);
    const SecretBytes msg = from_hex(c.message);
    // Returns a key and not an optional, since Ed25519 hashes its seed and any 32 bytes make a
    // valid key. Only a pointer is passed, so the buffer must hold all 32.
    Ed25519SigningKey key = Ed25519SigningKey::from_seed(seed.data());
    EXPECT_EQ(to_hex(key.public_key()), c.public_key);
    auto sig = key.sign({msg.data(), msg.size()});
    ASSERT_TRUE(sig.has_value());
    EXPECT_EQ(to_hex(*sig), c.signature);
    EXPECT_TRUE(ed25519_verify(key.public_key(), {msg.data(), msg.size()}, *sig));
  }
}

// Requester public key of the "abandon ... about" seed, computed once outside
// this code (SHA-256 of label and seed, then Ed25519 through the openssl tool).
constexpr const char* kPinnedAbandonRequesterKey = "2b7a255b2d92f447625d2c785bfea7aaeac6f0e684df71e91e76321c1d554f21";

TEST(CryptoSign, streaming_requester_key_depends_on_the_secret_only) {
  Vault v(abandon_seed(), 0, std::nullopt, std::nullopt);
  const std::string pk0 = v.streaming_requester_public_key();
  // A 32-byte public key as 64 digits; the next check allows lower-case hex only.
  EXPECT_EQ(pk0.size(), 64U);
  EXPECT_EQ(pk0.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Switching accounts must leave this key alone: it belongs to the secret as a whole, not to one
  // account.
  v.active_index = 5;
  EXPECT_EQ(v.streaming_requester_public_key(), pk0);

  // The same phrase in another vault record gives the same key.
  Vault again(abandon_seed(), 3, std::nullopt, std::nullopt);
  EXPECT_EQ(again.streaming_requester_public_key(), pk0);

  Vault other(from_hex("0000000000000000000000000000000000000000000000000000000000000001"), 0, std::nullopt,
              std::nullopt);
  EXPECT_NE(other.streaming_requester_public_key(), pk0);

  // Seed = SHA-256(label || secret); the label must never change, so pin the result.
  SecretArray<32> seed;
  // Builds the seed by hand, label first and secret second, to check the order in which the vault
  // joins them.
  sha256_into(bytes_of(kStreamingRequesterKeyLabel), secret_view(v.secret), seed.data());
  EXPECT_EQ(to_hex({v.streaming_signing_key().seed().data(), 32}), to_hex({seed.data(), 32}));
  // The check above uses the same label constant as the vault, so a changed label would pass it.
  // Only this fixed value catches that.
  EXPECT_EQ(pk0, kPinnedAbandonRequesterKey);
}

// ----------------------------------------------------------- wiping ----

std::mutex g_wiped_mu;
// Address and length of each wipe seen during a test, guarded by g_wiped_mu. The addresses are
// only compared later and not read through, as their memory may be gone by then.
std::vector<std::pair<const void*, std::size_t>> g_wiped;

// Runs while the memory is still readable, since it inspects each byte. ASSERT_EQ returns from
// this function alone, so a range that was not zeroed is reported and also never recorded, and the
// later wiped() check fails as well.
void record_wipe(const void* p, std::size_t len) {
  // The observer runs right after the wipe: the range must read as zeros.
  const auto* b = static_cast<const std::uint8_t*>(p);
  for (std::size_t i = 0; i < len; ++i) ASSERT_EQ(b[i], 0) << "byte " << i << " not wiped";
  std::lock_guard<std::mutex> lock(g_wiped_mu);
  g_wiped.emplace_back(p, len);
}

// Installs the observer for the length of one test and removes it afterwards, so wipes from other
// tests are not recorded. The tests note addresses while the secrets live, let them go out of
// scope, and then ask wiped() about those addresses.
class CryptoWipe : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> lock(g_wiped_mu);
    // Cleared before the observer is set, so that an address left by an earlier test cannot
    // satisfy a check in this one.
    g_wiped.clear();
    set_wipe_observer(&record_wipe);
  }
  void TearDown() override { set_wipe_observer(nullptr); }
  // True when a single recorded wipe covers the whole range; two neighbouring wipes that cover it
  // together do not count.
  static bool wiped(const void* p, std::size_t len) {
    std::lock_guard<std::mutex> lock(g_wiped_mu);
    const auto* want = static_cast<const std::uint8_t*>(p);
    for (const auto& [at, n] : g_wiped) {
      const auto* start = static_cast<const std::uint8_t*>(at);
      // Take a recorded wipe of 64 bytes at address s: 32 bytes at s + 16 end at s + 48 and are
      // covered, while 32 bytes at s + 40 end at s + 72 and are not.
      if (want >= start && want + len <= start + n) return true;
    }
    return false;
  }
};

TEST_F(CryptoWipe, released_vault_wipes_secret_and_root_key) {
  const void* secret_at = nullptr;
  const void* root_at = nullptr;
  {
    SecretArray<32> root;
    // A non-zero byte gives the observer something to detect; an all-zero root would read as wiped
    // even if nobody had cleared it.
    root.bytes[0] = 1;
    Vault v(abandon_seed(), 0, std::nullopt, root);
    // Both addresses are taken from the finished vault, not from the local root, which is a
    // separate object with a wipe of its own. The inner block then ends the vault's life before
    // the checks.
    secret_at = v.secret.data();
    root_at = v.streaming_root_key->data();
  }
  EXPECT_TRUE(wiped(secret_at, 64));
  EXPECT_TRUE(wiped(root_at, 32));
}

TEST_F(CryptoWipe, derived_keys_are_wiped_when_released) {
  // Declared outside the block so that the seed outlives the checks and its own wipe cannot be
  // mistaken for that of a derived key.
  const SecretBytes seed = abandon_seed();
  const void* raw_at = nullptr;
  const void* key_at = nullptr;
  const void* ed_at = nullptr;
  {
    // Three kinds of derived secret are alive together in this block: raw key bytes, a signing key
    // and the Ed25519 streaming key. Each must clear its own 32 bytes when the block ends.
    auto raw = secret_bytes_for_index(seed, 0);
    ASSERT_TRUE(raw.has_value());
    raw_at = raw->data();
    auto key = signing_key_from_seed(seed, 0);
    ASSERT_TRUE(key.has_value());
    key_at = key->secret().data();
    Ed25519SigningKey ed = streaming_key_from_secret(secret_view(seed));
    ed_at = ed.seed().data();
  }
  EXPECT_TRUE(wiped(raw_at, 32));
  EXPECT_TRUE(wiped(key_at, 32));
  EXPECT_TRUE(wiped(ed_at, 32));
}

TEST_F(CryptoWipe, parsed_phrase_and_seed_are_wiped) {
  const void* phrase_at = nullptr;
  const void* seed_at = nullptr;
  {
    // The surrounding white space means the input is not yet canonical, so the parser has to
    // produce a cleaned phrase of its own, and that result is what must be wiped.
    auto phrase = bip39::parse_phrase(
        " abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "about\n");
    ASSERT_TRUE(phrase.has_value());
    phrase_at = phrase->data();
    auto seed = bip39::seed_from_phrase(phrase->view(), "");
    ASSERT_TRUE(seed.has_value());
    // Noted inside the block, while the seed is alive; after the closing brace only the address is
    // used, to look up the wipe of all 64 bytes.
    seed_at = seed->data();
  }
  EXPECT_TRUE(wiped(phrase_at, 12));
  EXPECT_TRUE(wiped(seed_at, 64));
}

}  // namespace
}  // namespace vault
