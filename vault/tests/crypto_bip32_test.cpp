// BIP-32 test vector 1 and path parsing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vault/bip32.h"

namespace vault {
namespace {

// The bytes 00 to 0f in order, 16 in all, the shortest seed length that master_from_seed accepts
// below.
std::vector<std::uint8_t> tv1_seed() {
  std::vector<std::uint8_t> s;
  for (int i = 0; i < 16; ++i) s.push_back(static_cast<std::uint8_t>(i));
  return s;
}

// Each path adds one level to the path before it, so the first row that fails shows the level
// where derivation goes wrong. Every row starts again from the seed. The 'h' row checks that this
// mark means the same as the apostrophe.
TEST(CryptoBip32, test_vector_1_private_keys_and_chain_codes) {
  struct Step {
    const char* path;
    const char* key;
    const char* chain_code;
  } steps[] = {
      {"m", "e8f32e723decf4051aefac8e2c93c9c5b214313817cdb01a1494b917c8436b35",
       "873dff81c02f525623fd1fe5167eac3a55a049de3d314bb42ee227ffed37d508"},
      {"m/0'", "edb2e14f9ee77d26dd93b4ecede8d16ed408ce149b6cd80b0715a2d911a0afea",
       "47fdacbd0f1097043b78c63c20c34ef4ed9a111d980047ad16282c7ae6236141"},
      {"m/0'/1", "3c6cb8d0f6a264c91ea8b5030fadaa8e538b020f0a387421a12de9319dc93368",
       "2a7857631386ba23dacac34180dd1983734e444fdbf774041578e9b6adb37c19"},
      {"m/0h/1/2h", "cbce0d719ecf7431d88e6a89fa1483e02e35092af60c042b1df2ff59fa424dca",
       "04466b9cc8e161e966409ca52986c584f07e9dc81f735db683c3ff6ec7b1503f"},
      {"m/0'/1/2'/2", "0f479245fb19a38a1954c5c7c0ebab2f9bdfd96a17563ef28a6a4b1a2a764ef4",
       "cfb71883f01676f587d023cc53a35bc7f88f724b1f8c2892ac1275ac822a3edd"},
      {"m/0'/1/2'/2/1000000000", "471b76e389e528d6de6d816857e012c5455051cad6660850e58372a6c3e6e7c8",
       "c783e67b921d2beb8f6b389cc646d7263b4145701dadd2161548a8b078e65e9e"},
  };
  const auto seed = tv1_seed();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.path);
    auto k = bip32::derive_path(seed, s.path);
    ASSERT_TRUE(k.has_value());
    EXPECT_EQ(to_hex({k->key.data(), 32}), s.key);
    EXPECT_EQ(to_hex({k->chain_code.data(), 32}), s.chain_code);
  }
}

// A hardened mark adds kHardened to the number, so 44' becomes h + 44, while the last two zeros of
// that path stay plain. The bare "m" gives an empty list, which is a success and differs from the
// refusal of "".
TEST(CryptoBip32, path_parsing) {
  using V = std::vector<std::uint32_t>;
  const std::uint32_t h = bip32::kHardened;
  EXPECT_EQ(bip32::parse_path("m"), V{});
  EXPECT_EQ(bip32::parse_path("m/44'/118'/7'/0/0"), (V{h + 44, h + 118, h + 7, 0, 0}));
  EXPECT_EQ(bip32::parse_path("m/2147483647'"), V{h + 2147483647U});
  // Among the refusals, 2147483648' is one past the largest index that can carry the mark,
  // 4294967296 does not fit 32 bits, and "01" has a leading zero.
  const char* bad[] = {"",      "44'/0", "m/",    "m//0", "m/2147483648'", "m/4294967296", "m/01",
                       "m/0''", "m/-1",  "m/0/x", "M/0"};
  for (const char* p : bad) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(bip32::parse_path(p).has_value());
  }
}

// The neighbours of each accepted length are refused, and so is 48, although BIP-32 itself allows
// seeds of that size.
TEST(CryptoBip32, master_key_accepts_only_16_32_or_64_byte_seeds) {
  for (std::size_t n : {0U, 15U, 17U, 31U, 33U, 48U, 63U, 65U}) {
    EXPECT_FALSE(bip32::master_from_seed(std::vector<std::uint8_t>(n, 1)).has_value()) << n;
  }
  for (std::size_t n : {16U, 32U, 64U}) {
    EXPECT_TRUE(bip32::master_from_seed(std::vector<std::uint8_t>(n, 1)).has_value()) << n;
  }
}

}  // namespace
}  // namespace vault
