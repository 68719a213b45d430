// Digests and MACs against published vectors; Keccak-256 around its block size.
#include <gtest/gtest.h>

#include <string>

#include "vault/hash.h"
#include "vault/keccak.h"

namespace vault {
namespace {

TEST(CryptoHash, digests_match_published_vectors) {
  EXPECT_EQ(to_hex(sha256(bytes_of("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(to_hex(sha512(bytes_of("abc"))),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
  EXPECT_EQ(to_hex(ripemd160(bytes_of(""))), "9c1185a5c5e9fc54612808977ee8f548b2258d31");
  EXPECT_EQ(to_hex(ripemd160(bytes_of("abc"))), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
}

TEST(CryptoHash, sha256_into_hashes_the_concatenation) {
  std::uint8_t out[32];
  // The parts are joined with no separator or length between them, so "a" + "bc" and "ab" + "c"
  // hash alike. The digest goes to the caller's buffer, which must hold 32 bytes.
  sha256_into(bytes_of("a"), bytes_of("bc"), out);
  EXPECT_EQ(to_hex({out, 32}), to_hex(sha256(bytes_of("abc"))));
}

TEST(CryptoHash, sha256_stream_fed_in_pieces_is_the_digest_of_the_whole_and_a_copy_goes_on_alone) {
  Sha256Stream h;
  h.update(bytes_of("a"));
  // An empty update must leave the state as it was.
  h.update(bytes_of(""));
  // The copy is taken after "a" has been absorbed. From here each stream has its own state: h goes
  // on to "abc" and the copy to "ax", and shared state would spoil both digests.
  Sha256Stream copy(h);
  h.update(bytes_of("bc"));
  copy.update(bytes_of("x"));
  EXPECT_EQ(to_hex(h.finish()), to_hex(sha256(bytes_of("abc"))));
  EXPECT_EQ(to_hex(copy.finish()), to_hex(sha256(bytes_of("ax"))));
}

TEST(CryptoHash, hmac_matches_rfc4231_case_1) {
  // This constructor takes count and character: twenty bytes of 0x0b. Both MACs use the same key
  // and message and differ only in hash and output size.
  const std::string key(20, '\x0b');
  std::uint8_t out256[32];
  std::uint8_t out512[64];
  hmac_sha256(bytes_of(key), bytes_of("Hi There"), out256);
  hmac_sha512(bytes_of(key), bytes_of("Hi There"), out512);
  EXPECT_EQ(to_hex({out256, 32}), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(to_hex({out512, 64}),
            "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
            "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854");
}

// Inputs are runs of 'a'; the expected values were computed once with an
// independent Keccak implementation (pycryptodome's keccak, 256-bit digest).
struct KeccakCase {
  // Number of 'a' characters in the input; zero is allowed and means the empty message.
  std::size_t length;
  const char* digest;
};

// Needs no members of its own; it only hands each test run its KeccakCase.
class CryptoKeccak : public ::testing::TestWithParam<KeccakCase> {};

TEST_P(CryptoKeccak, one_shot_and_split_updates_agree_with_the_reference) {
  const KeccakCase& c = GetParam();
  const std::string input(c.length, 'a');
  EXPECT_EQ(to_hex(keccak256(bytes_of(input))), c.digest);

  // The same input fed in uneven pieces, crossing the 136-byte rate.
  Keccak256 k;
  std::size_t off = 0;
  // Pieces grow as 1, 4, 13, 40, 121, and std::min trims the last one to what is left. With 272
  // bytes the offsets are 1, 5, 18, 58, 179, 272, so the fifth piece runs across byte 136. With
  // length 0 the loop never runs and finish() is called without any update.
  for (std::size_t piece = 1; off < input.size(); piece = piece * 3 + 1) {
    std::size_t n = std::min(piece, input.size() - off);
    k.update(bytes_of(std::string_view(input).substr(off, n)));
    off += n;
  }
  EXPECT_EQ(to_hex(k.finish()), c.digest);
}

// Padding needs at least one byte. 135 bytes leave room for exactly that in the first block, while
// 136 fill the block and force another made of padding alone; 271 and 272 repeat this one block
// later, and 137 puts a single byte into the second block.
INSTANTIATE_TEST_SUITE_P(
    BlockBoundaries, CryptoKeccak,
    ::testing::Values(KeccakCase{0, "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"},
                      KeccakCase{1, "3ac225168df54212a25c1c01fd35bebfea408fdac2e31ddd6f80a4bbf9a5f1cb"},
                      KeccakCase{135, "34367dc248bbd832f4e3e69dfaac2f92638bd0bbd18f2912ba4ef454919cf446"},
                      KeccakCase{136, "a6c4d403279fe3e0af03729caada8374b5ca54d8065329a3ebcaeb4b60aa386e"},
                      KeccakCase{137, "d869f639c7046b4929fc92a4d988a8b22c55fbadb802c0c66ebcd484f1915f39"},
                      KeccakCase{271, "132f47effd6c8b1b299efa53fe68aece77ec8ae4eb2e294f668eec94f76001e1"},
                      KeccakCase{272, "cf7fcd4f705ee749930d19ca84561a9bf62516bd90a471545fa2f49fdc7e63c8"}));

TEST(CryptoHash, keccak_of_abc_is_the_published_value_not_sha3) {
  // SHA3-256 uses the same permutation but another padding byte, so a mix-up would still give 32
  // plausible bytes; only a fixed value such as this one tells them apart.
  EXPECT_EQ(to_hex(keccak256(bytes_of("abc"))), "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45");
}

}  // namespace
}  // namespace vault
