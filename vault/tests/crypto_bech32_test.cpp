// Bech32 with this wallet's prefix and length rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vault/bech32.h"
#include "vault/keys.h"

namespace vault {
namespace {

// The address and the hex below are two forms of the same 20 bytes; the tests compare one against
// the other.
constexpr const char* kCosmosAddress = "cosmos19rl4cm2hmr8afy4kldpxz3fka4jguq0auqdal4";
constexpr const char* kCosmosIdHex = "28ff5c6d57d8cfd492b6fb42614536ed648e01fd";

std::string hex_of(const std::vector<std::uint8_t>& v) { return to_hex(v); }

// Each string is decoded and encoded back. In the "abcdef" case the data part runs through the
// alphabet in order, giving the 5-bit values 0 to 31: 00000 00001 00010 regroups into bytes as 00,
// 44 and so on, 32 characters making 20 bytes. The last six characters are the checksum and do not
// appear in the payload.
TEST(CryptoBech32, decodes_published_valid_strings) {
  struct Case {
    const char* text;
    const char* prefix;
    const char* data_hex;
  } cases[] = {
      {kCosmosAddress, "cosmos", kCosmosIdHex},
      // BIP-173's own valid strings with a non-empty payload.
      {"abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw", "abcdef", "00443214c74254b635cf84653a56d7c675be77df"},
      {"split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w", "split",
       "c5f38b70305f519bf66d85fb6cf03058f3dde463ecd7918f2dc743918f2d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = bech32::decode(c.text);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->prefix, c.prefix);
    EXPECT_EQ(hex_of(d->data), c.data_hex);
    EXPECT_EQ(bech32::encode(d->prefix, d->data), std::string(c.text));
  }
}

// Both layers must refuse each text: the plain decoder by returning no value, the account reader
// with one fixed message that does not tell which rule was broken.
TEST(CryptoBech32, refuses_malformed_text) {
  const char* bad[] = {
      "pzry9x0s0muk",                                    // no separator
      "1pzry9x0s0muk",                                   // empty prefix
      "x1b4n0q5v",                                       // 'b' is not in the alphabet
      "li1dgmt3",                                        // data shorter than the checksum
      "a12uel5l",                                        // valid checksum, empty payload
      "cosmos19rl4cm2hmr8afy4kldpxz3fka4jguq0auqdal5",   // changed checksum character
      "cosmos19rl4cm2hmr8afy4kldpxz3fka4jguq0auqDAL4",   // mixed case in the data
      "COSMOS19rl4cm2hmr8afy4kldpxz3fka4jguq0auqdal4",   // upper first, lower data
      "cos-mos19rl4cm2hmr8afy4kldpxz3fka4jguq0auqdal4",  // prefix character
      "",
      "   ",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(bech32::decode(text).has_value());
    auto r = account_id_from_bech32(text);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "address encoding failed");
  }
}

// Encoding writes lower case, so every variant, upper case included, must come back as the plain
// address. The trimming has to know the UTF-8 forms of the wide spaces, which span several bytes.
TEST(CryptoBech32, trims_white_space_and_reads_all_upper_case) {
  const std::string plain = kCosmosAddress;
  std::string upper = plain;
  // toupper is defined only for unsigned char values and EOF, hence the inner cast.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string variants[] = {
      "  " + plain + "  ",
      plain + "\n",
      "\t" + plain + "\r\n",
      "\xc2\xa0" + plain + "\xe3\x80\x80",  // no-break space, ideographic space
      upper,
      " " + upper + "\n",
  };
  for (const std::string& v : variants) {
    SCOPED_TRACE(v);
    auto id = account_id_from_bech32(v);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(hex_of(*id), kCosmosIdHex);
    auto back = address_from_id_bytes(*id, "cosmos");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, plain);
  }
}

// A prefix with a capital, a hyphen or a space is refused, not repaired, while digits are allowed.
// Payloads may be 1 to 255 bytes long, and both ends are tested with their neighbours 0 and 256.
TEST(CryptoBech32, encode_enforces_prefix_and_length_rules) {
  const std::vector<std::uint8_t> id(20, 7);
  struct Case {
    const char* prefix;
    std::size_t length;
    bool ok;
  } cases[] = {
      {"morv", 20, true}, {"m0rv9", 20, true}, {"Morv", 20, false}, {"mo-rv", 20, false}, {"", 20, false},
      {"morv", 0, false}, {"morv", 1, true},   {"morv", 255, true}, {"morv", 256, false}, {"mo rv", 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + "/" + std::to_string(c.length));
    const std::vector<std::uint8_t> data(c.length, 0xa5);
    auto r = address_from_id_bytes(data, c.prefix);
    EXPECT_EQ(r.has_value(), c.ok);
    if (!r) {
      EXPECT_EQ(r.error().text(), "address encoding failed");
      // A refused case has no text to read back.
      continue;
    }
    // Long payloads go past the 90-character limit of the general format and
    // still come back whole.
    auto back = account_id_from_bech32(*r);
    // At 255 bytes the payload is 2040 bits, or 408 characters; with "morv1" and six checksum
    // characters the text is 419 long.
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, data);
  }
}

// The prefix is part of what the checksum covers, so the ending changes along with the start.
// Reading back accepts either prefix and returns the bare id.
TEST(CryptoBech32, same_id_under_two_prefixes_differs_only_in_text) {
  auto id = account_id_from_bech32(kCosmosAddress);
  ASSERT_TRUE(id.has_value());
  auto morv = address_from_id_bytes(*id, kCorePrefix);
  ASSERT_TRUE(morv.has_value());
  // Searching backwards from position 0 can match only at the start, so this tests for a leading
  // "morv1".
  EXPECT_EQ(morv->rfind("morv1", 0), 0U);
  auto again = account_id_from_bech32(*morv);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *id);
}

}  // namespace
}  // namespace vault
