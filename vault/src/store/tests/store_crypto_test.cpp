// Known-answer tests of the primitives under the sealed vault.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

#include "store/store_internal.h"
#include "store_test_support.h"
#include "vault/device.h"
#include "vault/sealed.h"

namespace {

namespace detail = vault::store::detail;
using store_test::bytes_from_hex;

// Comparing hex text instead of raw bytes makes a failed expectation print readable values.
std::string hex(std::span<const std::uint8_t> b) { return vault::encoding::hex_encode(b); }

TEST(AesGcm, matches_the_nist_gcm_test_vectors) {
  struct Case {
    const char* key;
    const char* iv;
    const char* plaintext;
    const char* ciphertext;
    const char* tag;
  };
  // Test cases 13, 14 and 15 of the published GCM test vectors (AES-256, no AAD).
  const Case cases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "",
       "530f8afbc74536b9a963b4f1c4cb738b"},
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
       "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
       "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
       "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
       "b094dac5d93471bdec1a502270e3cc6c"},
  };
  for (const Case& c : cases) {
    auto key = bytes_from_hex(c.key);
    auto iv = bytes_from_hex(c.iv);
    auto pt = bytes_from_hex(c.plaintext);
    // The span has a fixed extent of 32, so the key must really hold 32 bytes; each key above is
    // 64 hex digits.
    std::span<const std::uint8_t, 32> k(key.data(), 32);
    auto sealed = detail::aes256gcm_seal(k, iv, pt);
    ASSERT_TRUE(sealed);
    // The sealed form is the ciphertext with the 16-byte tag directly behind it. For the empty
    // plaintext of the first case it is the tag alone.
    EXPECT_EQ(hex(*sealed), std::string(c.ciphertext) + c.tag);
    auto opened = detail::aes256gcm_open(k, iv, *sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(hex({opened->data(), opened->size()}), c.plaintext);
    (*sealed)[sealed->size() - 1] ^= 1;
    // The line above flipped the lowest bit of the tag's last byte, for example 8b to 8a in the
    // first case. One wrong bit must make the open fail, with no plaintext returned.
    EXPECT_FALSE(detail::aes256gcm_open(k, iv, *sealed));
  }
  // Shorter than the tag: refused, not read past the end.
  std::vector<std::uint8_t> key(32), iv(12), short_ct(15);
  // Fifteen bytes is one less than the tag. Subtracting the tag length from such a size would wrap
  // around in unsigned arithmetic, so the length has to be checked first.
  EXPECT_FALSE(detail::aes256gcm_open(std::span<const std::uint8_t, 32>(key.data(), 32), iv, short_ct));
}

TEST(Argon2id, matches_the_rfc9106_test_vector) {
  std::vector<std::uint8_t> password(32, 0x01), salt(16, 0x02), secret(8, 0x03), ad(12, 0x04);
  std::uint8_t out[32];
  // The last argument sets 32 KiB of memory, 3 passes and 4 lanes. These and the output length of
  // 32 all enter the hash, so changing one of them changes the whole result.
  ASSERT_TRUE(detail::argon2id(out, password, salt, secret, ad, {32, 3, 4}));
  EXPECT_EQ(hex(out), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

TEST(Argon2id, vault_derivations_refuse_a_salt_under_eight_bytes) {
  // Seven and eight bytes sit on either side of Argon2's minimum salt length, so the pair pins the
  // limit exactly.
  std::vector<std::uint8_t> salt7(7, 1), salt8(8, 1);
  EXPECT_EQ(vault::store::derive_key_legacy("pw", salt7).error(), vault::StoreError::Corrupt);
  vault::SecretArray<32> pepper;
  EXPECT_EQ(vault::store::derive_key_v2("pw", salt7, pepper).error(), vault::StoreError::Corrupt);
  // An empty password is accepted by both derivations; only the salt's length is refused here.
  auto with_pepper = vault::store::derive_key_v2("", salt8, pepper);
  auto without = vault::store::derive_key_legacy("", salt8);
  ASSERT_TRUE(with_pepper && without);
  // The pepper is the secret input: an all-zero pepper still differs from none.
  EXPECT_NE(hex(with_pepper->bytes), hex(without->bytes));
}

TEST(Argon2idWorkMemory, length_rounds_up_to_whole_2_mib_pages) {
  // An exact multiple of 2 MiB stays as it is and one byte more costs a further page. 19 MiB is
  // nine and a half pages and becomes ten, 20 MiB.
  constexpr std::size_t MiB = std::size_t{1} << 20;
  const struct {
    std::size_t bytes, length;
  } cases[] = {
      {1, 2 * MiB},           {2 * MiB - 1, 2 * MiB}, {2 * MiB, 2 * MiB},
      {2 * MiB + 1, 4 * MiB}, {19 * MiB, 20 * MiB},   {20 * MiB, 20 * MiB},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::work_memory_length(c.bytes), c.length) << c.bytes;
}

// True while every page of [p, p + n) is mapped in this process.
bool mapped(const std::uint8_t* p, std::size_t n) { return ::msync(const_cast<std::uint8_t*>(p), n, MS_ASYNC) == 0; }

// The mapped helper relies on msync failing when a page of the range is not mapped. True therefore
// covers the whole range, while false may mean only a single hole.
TEST(Argon2idWorkMemory, is_mapped_on_a_2_mib_boundary_for_its_whole_length_and_unmapped_whole) {
  const std::size_t bytes = vault::store::kArgon2MemoryKiB * std::size_t{1024};  // not whole 2 MiB pages
  const std::size_t length = detail::work_memory_length(bytes);
  std::uint8_t* block = nullptr;
  ASSERT_EQ(detail::map_work_memory(&block, bytes), 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % detail::kWorkMemoryPage, 0u);
  EXPECT_TRUE(mapped(block, length));
  block[length - 1] = 1;  // the rounded tail is writable memory of the block
  // What was mapped only to find the boundary is gone again on both sides.
  errno = 0;
  EXPECT_FALSE(mapped(block + length, detail::kWorkMemoryPage));
  // ENOMEM is msync's answer for unmapped memory. Checking it rules out a failure for another
  // reason, such as EINVAL for a misaligned address.
  EXPECT_EQ(errno, ENOMEM);
  // Takes the same unrounded byte count as the mapping call. The rounding is repeated inside, so a
  // caller must pass the size it asked for, not the rounded length.
  detail::unmap_work_memory(block, bytes);
  // Probes one 2 MiB step at a time, because a single call over the whole length would already be
  // false if just one page were gone.
  for (std::size_t at = 0; at < length; at += detail::kWorkMemoryPage)
    EXPECT_FALSE(mapped(block + at, detail::kWorkMemoryPage)) << "still mapped at " << at;
}

// The pages of [p, p + n) that are resident.
std::size_t resident_pages(const std::uint8_t* p, std::size_t n) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // mincore fills one byte per system page, so n must be a multiple of the page size. With 4 KiB
  // pages, 2 MiB needs 512 entries.
  std::vector<unsigned char> in(n / page);
  // A failed query counts as no resident pages.
  if (::mincore(const_cast<std::uint8_t*>(p), n, in.data()) != 0) return 0;
  // Only the lowest bit of each entry tells whether the page is resident; the other bits must be
  // masked off.
  return static_cast<std::size_t>(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; }));
}

TEST(Argon2idWorkMemory, is_faulted_in_ahead_of_the_derivation_and_a_block_never_freed_does_not_stop_the_next) {
  const std::size_t bytes = vault::store::kArgon2MemoryKiB * std::size_t{1024};
  const std::size_t length = detail::work_memory_length(bytes);
  // Counted in system pages, not 2 MiB ones, to match what resident_pages returns.
  const std::size_t pages = length / static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // A derivation that failed before freeing its block leaves it mapped; the
  // next one still gets a block of its own.
  std::uint8_t* abandoned = nullptr;
  ASSERT_EQ(detail::map_work_memory(&abandoned, bytes), 0);
  std::uint8_t* block = nullptr;
  // The first block is still mapped at this point, so a mapping at one fixed address or a single
  // shared block would be caught here.
  ASSERT_EQ(detail::map_work_memory(&block, bytes), 0);
  ASSERT_NE(block, abandoned);
  // Nothing here touches the block: its pages come in on their own.
  while (resident_pages(block, length) < pages) std::this_thread::yield();
  // The blocks are released in the reverse order of mapping, and each needs its own call with the
  // size it was mapped with.
  detail::unmap_work_memory(block, bytes);
  detail::unmap_work_memory(abandoned, bytes);
  EXPECT_FALSE(mapped(block, detail::kWorkMemoryPage));
  EXPECT_FALSE(mapped(abandoned, detail::kWorkMemoryPage));
}

TEST(ReadFile, reads_the_whole_file_at_every_size_and_one_that_says_it_is_empty) {
  store_test::TempDir tmp;
  // The sizes lie on both sides of 4096 and just past 1 MiB, where a reader that works in chunks
  // could lose or repeat bytes. Size 0 must give an empty text and not an error.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{4097},
                        std::size_t{(1u << 20) + 3}}) {
    std::string text(n, '\0');
    // The pattern repeats every 26 bytes, which does not divide 4096: byte 0 is 'a' but byte 4096
    // is 'o'. A chunk read twice or put in the wrong place therefore shows up.
    for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + i % 26);
    const auto p = tmp.root() / ("file-" + std::to_string(n));
    store_test::write_text(p, text);
    auto plain = detail::read_file(p);
    auto secret = detail::read_secret_file(p);
    ASSERT_TRUE(plain && secret) << n;
    EXPECT_EQ(*plain, text) << n;
    EXPECT_EQ(secret->view(), text) << n;
  }
  // A file whose size says 0 but that holds more is read to its end.
  const std::filesystem::path proc_env = "/proc/self/environ";
  // The expected text comes from the test's own reader, and files under /proc report size 0
  // whatever they hold. A reader that trusts the reported size would return nothing.
  const std::string whole = store_test::read_text(proc_env);
  // Guards the two checks below: with an empty environment they would pass without proving
  // anything.
  ASSERT_GT(whole.size(), 1u);
  EXPECT_EQ(detail::read_file(proc_env), whole);
  EXPECT_EQ(detail::read_secret_file(proc_env)->view(), whole);
}

TEST(Hkdf, matches_the_rfc5869_sha256_test_vectors) {
  // Test cases 1 and 3 (IKM 22 bytes of 0x0b).
  struct Case {
    // Both are hex text and are decoded before use, not passed as characters.
    std::string salt, info;
    // 42 bytes is more than one SHA-256 output of 32, so the expand step has to run twice and cut
    // the second block to 10 bytes.
    std::size_t length;
    const char* okm;
  };
  const Case cases[] = {
      {"000102030405060708090a0b0c", "f0f1f2f3f4f5f6f7f8f9", 42,
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      // No salt and no info.
      {"", "", 42, "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> ikm(22, 0x0b);
    auto salt = bytes_from_hex(c.salt);
    auto info = bytes_from_hex(c.info);
    std::vector<std::uint8_t> out(c.length);
    // The size of out is the requested length, so the vector must be sized before the call.
    ASSERT_TRUE(detail::hkdf_sha256(out, salt, ikm, info));
    EXPECT_EQ(hex(out), c.okm);
  }
  // "No salt" is the same as a salt of 32 zero bytes.
  std::vector<std::uint8_t> ikm(22, 0x0b), zeros(32, 0), a(32), b(32);
  ASSERT_TRUE(detail::hkdf_sha256(a, {}, ikm, {}));
  ASSERT_TRUE(detail::hkdf_sha256(b, zeros, ikm, {}));
  EXPECT_EQ(a, b);
}

TEST(Hex, decodes_either_case_and_refuses_odd_or_foreign_digits) {
  EXPECT_EQ(*vault::encoding::hex_decode("00aBfF"), (std::vector<std::uint8_t>{0x00, 0xab, 0xff}));
  // Empty input is a valid encoding of no bytes and gives an empty vector, not a refusal.
  EXPECT_TRUE(vault::encoding::hex_decode("")->empty());
  // "0x00" has an even length, so it is refused for the x and not for its size: prefixes are not
  // skipped.
  for (const char* bad : {"0", "abc", "0g", "zz", " 00", "0x00"}) EXPECT_FALSE(vault::encoding::hex_decode(bad)) << bad;
  // The encoder writes lower case only, so text decoded from mixed case does not come back in the
  // same form.
  EXPECT_EQ(vault::encoding::hex_encode(std::vector<std::uint8_t>{0xde, 0xad, 0x01}), "dead01");
}

TEST(VaultJsonFile, refuses_a_repeated_name_anywhere_that_the_reader_accepts) {
  // The second entry repeats the name with an equal value and is refused all the same: the name
  // counts, not whether the values differ.
  const char* refused[] = {
      "{\"a\":1,\"a\":2}",
      "{\"o\":{\"k\":1,\"k\":1}}",  // one level down
      "[{\"k\":1,\"k\":2}]",
  };
  for (const char* t : refused) {
    // Shows that the text passes the strict parser, so the refusal on the next line comes from the
    // check for repeated names that parse_json_file adds.
    EXPECT_TRUE(vault::json_strict::parse(t)) << t;
    EXPECT_FALSE(detail::parse_json_file(t)) << t;
  }
  // Names need to be unique only within one object: "a" may appear again in a nested object, and
  // "k" in two elements of an array. Whitespace around the document is allowed.
  const char* accepted[] = {"{}", " {\"a\":1,\"b\":{\"a\":1}} \n\t\r", "[{\"k\":1},{\"k\":2}]"};
  for (const char* t : accepted) EXPECT_TRUE(detail::parse_json_file(t)) << t;
}

}  // namespace
