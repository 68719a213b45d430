// The RLP encoder against the published RLP test vectors, and the integer
// forms the transaction fields rely on.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "evm/rlp.h"
#include "evm_test_support.h"

namespace vault::evm::rlp {
namespace {

using testing::from_hex;

// Encodes text as a string item. A single zero byte stays 00 here, whereas the integer zero from
// num becomes 80, and the vectors hold both.
Bytes str(std::string_view s) {
  Bytes out;
  append_string(out, bytes_of(s));
  return out;
}
// Takes the payload as hex, which lets the vectors cover integers too wide for the 64-bit argument
// of num, such as the 33-byte bigint.
Bytes bytes(std::string_view hex) {
  Bytes out;
  append_string(out, from_hex(hex));
  return out;
}
Bytes num(std::uint64_t v) {
  Bytes out;
  append_uint(out, v);
  return out;
}
// The items must already be encoded, since they are joined as they stand and get one header in
// front. That is what lets calls nest, and list({}) comes out as the lone header c0.
Bytes list(std::initializer_list<Bytes> items) {
  Bytes payload;
  for (const Bytes& item : items) payload.insert(payload.end(), item.begin(), item.end());
  Bytes out;
  append_list(out, payload);
  return out;
}
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// These two texts sit on either side of the short form's limit: 55 bytes give the single header
// byte 0x80 + 55 = b7, while 56 bytes need b8 followed by the length 38.
constexpr std::string_view kLorem55 = "Lorem ipsum dolor sit amet, consectetur adipisicing eli";
constexpr std::string_view kLorem56 = "Lorem ipsum dolor sit amet, consectetur adipisicing elit";

TEST(EvmRlp, published_vectors) {
  const Bytes abc = list({str("asdf"), str("qwer"), str("zxcv")});
  // Three items of 5 bytes make a 15-byte payload, so the header is 0xc0 + 15 = cf and the whole
  // encoding is 16 bytes. Four copies in a list therefore hold 64 bytes (f8 40) and 32 copies hold
  // 512 (f9 02 00).
  const std::string abc_hex = "cf84617364668471776572847a786376";
  struct Case {
    const char* name;
    Bytes encoded;
    std::string want;
  } cases[] = {
      {"emptystring", str(""), "80"},
      {"bytestring00", str(std::string_view("\0", 1)), "00"},
      {"bytestring01", str("\x01"), "01"},
      {"bytestring7F", str("\x7f"), "7f"},
      {"shortstring", str("dog"), "83646f67"},
      {"shortstring2", str(kLorem55), "b7" + to_hex(bytes_of(kLorem55))},
      {"longstring", str(kLorem56), "b838" + to_hex(bytes_of(kLorem56))},
      {"zero", num(0), "80"},
      {"smallint", num(1), "01"},
      {"smallint2", num(16), "10"},
      {"smallint3", num(79), "4f"},
      {"smallint4", num(127), "7f"},
      {"mediumint1", num(128), "8180"},
      {"mediumint2", num(1000), "8203e8"},
      {"mediumint3", num(100000), "830186a0"},
      {"mediumint4", bytes("102030405060708090a0b0c0d0e0f2"), "8f102030405060708090a0b0c0d0e0f2"},
      {"mediumint5", bytes("0100020003000400050006000700080009000a000b000c000d000e01"),
       "9c0100020003000400050006000700080009000a000b000c000d000e01"},
      {"bigint", bytes("01" + repeat("00", 32)), "a101" + repeat("00", 32)},
      {"emptylist", list({}), "c0"},
      {"stringlist", list({str("dog"), str("god"), str("cat")}), "cc83646f6783676f6483636174"},
      {"multilist", list({str("zw"), list({num(4)}), num(1)}), "c6827a77c10401"},
      {"shortListMax1",
       list({str("asdf"), str("qwer"), str("zxcv"), str("asdf"), str("qwer"), str("zxcv"), str("asdf"), str("qwer"),
             str("zxcv"), str("asdf"), str("qwer")}),
       "f7" +
           repeat("8461736466847177657284"
                  "7a786376",
                  3) +
           "84617364668471776572"},
      {"longList1", list({abc, abc, abc, abc}), "f840" + repeat(abc_hex, 4)},
      {"longList2", list({abc, abc, abc, abc, abc, abc, abc, abc, abc, abc, abc, abc, abc, abc, abc, abc,
                          abc, abc, abc, abc, abc, abc, abc, abc, abc, abc, abc, abc, abc, abc, abc, abc}),
       "f90200" + repeat(abc_hex, 32)},
      {"listsoflists", list({list({list({}), list({})}), list({})}), "c4c2c0c0c0"},
      {"listsoflists2", list({list({}), list({list({})}), list({list({}), list({list({})})})}), "c7c0c1c0c3c0c1c0"},
      {"dictTest1",
       list({list({str("key1"), str("val1")}), list({str("key2"), str("val2")}), list({str("key3"), str("val3")}),
             list({str("key4"), str("val4")})}),
       "ecca846b6579318476616c31ca846b6579328476616c32ca846b6579338476616c33ca846b6579348476616c"
       "34"},
  };
  // The trace puts the vector's name into a failure message, and EXPECT lets the remaining vectors
  // run after a mismatch.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_hex(c.encoded), c.want);
  }
}

TEST(EvmRlp, integers_and_lengths_at_their_boundaries) {
  // Only the start and the total size are compared, which keeps the long payloads out of the
  // table. The 1024-byte string has the header b9 04 00, so 3 + 1024 = 1027 bytes. In the last
  // case the 55-byte string encodes to 56 bytes, which pushes the list into the long form f8 38
  // and gives 58 bytes.
  struct Case {
    const char* name;
    Bytes encoded;
    std::string want_prefix;
    std::size_t want_size;
  } cases[] = {
      {"255", num(255), "81ff", 2},
      {"256", num(256), "820100", 3},
      {"chain id 137", num(137), "8189", 2},
      {"gas 21000", num(21000), "825208", 3},
      {"2^64 - 1", num(0xffffffffffffffffULL), "88ffffffffffffffff", 9},
      {"2^56", num(0x0100000000000000ULL), "880100000000000000", 9},
      {"1024-byte string", str(std::string(1024, 'x')), "b90400", 1027},
      {"list of 56 bytes", list({str(std::string(55, 'x'))}), "f838b7", 58},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.encoded.size(), c.want_size);
    // The prefix is in hex digits, two per byte, while want_size above counts bytes.
    EXPECT_EQ(to_hex(c.encoded).substr(0, c.want_prefix.size()), c.want_prefix);
  }
}

}  // namespace
}  // namespace vault::evm::rlp
