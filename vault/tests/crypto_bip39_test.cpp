// BIP-39 phrases and seeds: the reference vectors (passphrase "TREZOR") and
// the phrase rules of the import.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "vault/bip39.h"

namespace vault {
namespace {

// Taking a ByteView lets the tests pass a braced pointer and length, so the fixed 64-byte seeds
// and the entropy of varying length go through one helper.
std::string hex(ByteView v) { return to_hex(v); }
// Turns each pair of digits into one byte, so "7f80" gives 0x7f, 0x80. An odd last digit is
// dropped, an empty string gives no bytes, and a pair without a hex digit makes std::stoi throw,
// which fails the test.
std::vector<std::uint8_t> unhex(std::string_view h) {
  std::vector<std::uint8_t> out;
  // The bound is written as a sum because h.size() - 1 would wrap to a huge unsigned value on an
  // empty string.
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

TEST(CryptoBip39, word_list_is_the_sorted_english_list) {
  const auto& words = bip39::english_words();
  EXPECT_EQ(words.front(), "abandon");
  EXPECT_EQ(words.back(), "zoo");
  EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
  // Indexes count from zero, so the 2048 words that 11 bits can tell apart run from 0 to 2047.
  EXPECT_EQ(bip39::word_index("abandon"), 0);
  EXPECT_EQ(bip39::word_index("zoo"), 2047);
  // Lookup wants the exact word: a capital letter or a mere prefix of a listed word is a miss, and
  // a miss is -1 rather than a nearby index.
  EXPECT_EQ(bip39::word_index("Zoo"), -1);
  EXPECT_EQ(bip39::word_index("zo"), -1);
}

// One vector ties three forms together: entropy in hex, the phrase it must encode to, and the
// 64-byte seed as 128 hex digits.
struct Vector {
  const char* entropy;
  const char* phrase;
  const char* seed;  // with passphrase "TREZOR"
};

// Sixteen bytes of entropy give 128 bits plus 4 checksum bits, 132 in all, or 12 words of 11 bits;
// 32 bytes give 256 + 8 = 264 bits, or 24 words. In the all-ones 16-byte vector the last word is
// 1111111 followed by checksum 0101, index 2037, "wrong". Keep the first entry in place: later
// tests edit its phrase and count on it starting with "abandon" and ending with "about".
const Vector kVectors[] = {
    {"00000000000000000000000000000000",
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
     "about",
     "c55257c360c07c72029aebc1b53c05ed0362ada38ead3e3e9efa3708e53495531f09a6987599d18264c1e1c92f2c"
     "f141630c7a3c4ab7c81b2f001698e7463b04"},
    {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f", "legal winner thank year wave sausage worth useful legal winner thank yellow",
     "2e8905819b8723fe2c1d161860e5ee1830318dbf49a83bd451cfb8440c28bd6fa457fe1296106559a3c80937a1c1"
     "069be3a3a5bd381ee6260e8d9739fce1f607"},
    {"80808080808080808080808080808080",
     "letter advice cage absurd amount doctor acoustic avoid letter advice cage above",
     "d71de856f81a8acc65e6fc851a38d4d7ec216fd0796d0a6827a3ad6ed5511a30fa280f12eb2e47ed2ac03b5c462a"
     "0358d18d69fe4f985ec81778c1b370b652a8"},
    {"ffffffffffffffffffffffffffffffff", "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong",
     "ac27495480225222079d7be181583751e86f571027b0497b5b5d11218e0a8a13332572917f0f8e5a589620c6f15b"
     "11c61dee327651a14c34e18231052e48c069"},
    {"9e885d952ad362caeb4efe34a8e91bd2", "ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic",
     "274ddc525802f7c828d8ef7ddbcdc5304e87ac3535913611fbbfa986d0c9e5476c91689f9c8a54fd55bd38606aa6"
     "a8595ad213d4c9c9f9aca3fb217069a41028"},
    {"0000000000000000000000000000000000000000000000000000000000000000",
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
     "abandon art",
     "bda85446c68413707090a52022edd26a1c9462295029f2e60cd7c4f2bbd3097170af7a4d73245cafa9c3cca8d561"
     "a7c3de6f5d4a10be8ed2a5e608d68f92fcc8"},
    {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
     "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo "
     "vote",
     "dd48c104698c30cfe2b6142103248622fb7bb0ff692eebb00089b32d22484e1613912f0a5b694407be899ffd31ed"
     "3992c456cdf60f5d4564b8ba3f05a69890ad"},
    {"68a79eaca2324873eacc50cb9c6eca8cc68ea5d936f98787c60c7ebc74e6ce7c",
     "hamster diagram private dutch cause delay private meat slide toddler razor book happy fancy "
     "gospel tennis maple dilemma loan word shrug inflict delay length",
     "64c87cde7e12ecf6704ab95bb1408bef047c22db4cc7491c4271d170a1b213d20b385bc1588d9c7b38f1b39d4156"
     "65b8a9030c9ec653d75e65f847d8fc1fc440"},
};

// Runs each vector from entropy to phrase, through the parser and back to entropy, then on to the
// seed. The ASSERT lines guard the dereferences after them, and a failing one ends the whole test,
// so later vectors are not tried.
TEST(CryptoBip39, reference_vectors_round_trip) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.phrase);
    const auto entropy = unhex(v.entropy);
    auto phrase = bip39::phrase_from_entropy(entropy);
    ASSERT_TRUE(phrase.has_value());
    EXPECT_EQ(phrase->view(), v.phrase);

    // A phrase already in canonical form must come out of the parser unchanged, byte for byte.
    auto parsed = bip39::parse_phrase(v.phrase);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->view(), v.phrase);
    auto back = bip39::entropy_from_phrase(parsed->view());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(hex({back->data(), back->size()}), v.entropy);

    // The seed is made from the phrase text and the passphrase, not from the entropy, so this step
    // is independent of the round trip above. The expected seeds hold for this passphrase only.
    auto seed = bip39::seed_from_phrase(v.phrase, "TREZOR");
    ASSERT_TRUE(seed.has_value());
    EXPECT_EQ(hex({seed->data(), 64}), v.seed);
  }
}

TEST(CryptoBip39, parse_canonicalises_white_space) {
  const std::string single = kVectors[0].phrase;
  std::string doubled = single;
  // Only the first space is doubled, which puts the surplus inside the phrase; the variants below
  // also add white space at either end.
  doubled.replace(doubled.find(' '), 1, "  ");
  // In the last variant substr(8) skips "abandon" and its space, 7 + 1 characters, so the two
  // bytes C2 A0 stand exactly where that space was.
  const std::string variants[] = {
      doubled + "\n",
      "\t " + single,
      // No-break space between two words: NFKD turns it into a plain space.
      "abandon\xc2\xa0" + single.substr(8),
  };
  for (const std::string& v : variants) {
    SCOPED_TRACE(v);
    auto parsed = bip39::parse_phrase(v);
    ASSERT_TRUE(parsed.has_value());
    // The result is compared with the canonical phrase and not with the input. Seeds are derived
    // from the text, so differently spaced copies of a phrase must become one string first.
    EXPECT_EQ(parsed->view(), single);
  }
}

// Each entry starts from a valid phrase or a plain word and breaks a rule, and the parser must
// answer with no value instead of repairing the input.
TEST(CryptoBip39, parse_refuses_invalid_phrases) {
  const std::string about = kVectors[0].phrase;
  std::string capital = about;
  // Only the case of one letter differs, so this entry fails if the parser ever starts folding
  // case.
  capital[0] = 'A';
  // Cutting after the first space removes one word and leaves eleven, all of them still in the
  // list.
  std::string eleven = about.substr(about.find(' ') + 1);
  std::string unknown = about;
  // Overwrites the seven letters of the first word, so the count stays at twelve and only the list
  // lookup can object.
  unknown.replace(0, 7, "abandonx");
  // The checksum entry swaps the five letters of "about" for "abandon": twelve listed words whose
  // last four bits no longer match. The NUL entry needs the explicit length 1, since a plain
  // literal would end at the NUL; the text before it is a valid phrase, so a parser that stopped
  // there would accept it.
  const std::string bad[] = {
      capital,
      eleven,
      unknown,
      std::string(about).replace(about.size() - 5, 5, "abandon"),  // checksum
      about + " abandon",                                          // 13 words
      about + std::string("\0", 1) + " junk",                      // embedded NUL
      std::string("abandon \xff\xfe"),                             // not UTF-8
      "",
  };
  for (const std::string& p : bad) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(bip39::parse_phrase(p).has_value());
  }
}

TEST(CryptoBip39, eighteen_word_phrase_is_valid) {
  // 24 bytes are 192 bits, plus 6 checksum bits makes 198, which is 18 words of 11 bits and
  // therefore 17 spaces.
  auto phrase = bip39::phrase_from_entropy(std::vector<std::uint8_t>(24, 0x42));
  ASSERT_TRUE(phrase.has_value());
  auto parsed = bip39::parse_phrase(phrase->view());
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(std::count(parsed->view().begin(), parsed->view().end(), ' '), 17);
}

// Checks both supported ends of the length range, then sizes that must be refused.
TEST(CryptoBip39, generated_phrases_are_fresh_and_valid) {
  for (std::size_t words : {12U, 24U}) {
    auto a = bip39::generate_phrase(words);
    auto b = bip39::generate_phrase(words);
    ASSERT_TRUE(a.has_value() && b.has_value());
    // Even 12 words carry 128 bits of entropy, so two equal phrases in a row would point to a
    // generator that repeats itself, not to chance.
    EXPECT_NE(a->view(), b->view());
    auto parsed = bip39::parse_phrase(a->view());
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->view(), a->view());
    EXPECT_EQ(static_cast<std::size_t>(std::count(a->view().begin(), a->view().end(), ' ')), words - 1);
  }
  // Valid lengths are multiples of three from 12 to 24: 13 fails on the multiple, 27 is a multiple
  // but too long.
  EXPECT_FALSE(bip39::generate_phrase(13).has_value());
  EXPECT_FALSE(bip39::generate_phrase(27).has_value());
  // 15 bytes are 120 bits, below the minimum of 128 and not a multiple of 32.
  EXPECT_FALSE(bip39::phrase_from_entropy(std::vector<std::uint8_t>(15, 0)).has_value());
}

// Builds the long inputs of the table below; a count of zero or less gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(CryptoBip39, nfkd_decomposes_compatibility_forms_and_orders_marks) {
  // Marks are sorted by combining class: U+0316 (class 220) goes before U+0301 (class 230). In the
  // row at a piece's edge the letter must be split before sorting, because the U+0301 hidden in
  // U+00E9 has to end up behind the U+0316 that follows it.
  const struct {
    const char* name;
    // These are std::string and not pointers because several rows are built at run time with
    // repeat and concatenation.
    std::string text, nfkd;
  } cases[] = {
      {"empty", "", ""},
      {"ASCII as it is", "legal winner\t~\x7f", "legal winner\t~\x7f"},
      {"full-width letter", "\uFF4Cegal", "legal"},
      {"ideographic and no-break spaces", "a\u3000b\u00A0c", "a b c"},
      {"ligature", "\uFB01", "fi"},
      {"precomposed letter", "caf\u00E9", "cafe\u0301"},
      {"Hangul syllable", "\uD55C", "\u1112\u1161\u11AB"},
      // The longest decomposition there is: one unit becomes eighteen.
      {"eighteen-fold", "\uFDFA",
       "\u0635\u0644\u0649 \u0627\u0644\u0644\u0647 \u0639\u0644\u064A\u0647 \u0648\u0633\u0644\u0645"},
      {"marks in canonical order", "a\u0301\u0316", "a\u0316\u0301"},
      // Long texts go through in pieces; no piece splits a letter from its marks.
      {"many pieces", repeat("\u00E9", 1000) + "x", repeat("e\u0301", 1000) + "x"},
      {"marks at a piece's edge", std::string(255, 'x') + "\u00E9\u0316", std::string(255, 'x') + "e\u0316\u0301"},
      {"a long run of marks", "a" + repeat("\u0301", 600), "a" + repeat("\u0301", 600)},
      {"many eighteen-folds", repeat("\uFDFA", 300),
       repeat("\u0635\u0644\u0649 \u0627\u0644\u0644\u0647 \u0639\u0644\u064A\u0647 \u0648\u0633\u0644\u0645", 300)},
  };
  for (const auto& c : cases) {
    auto out = bip39::nfkd(c.text);
    ASSERT_TRUE(out.has_value()) << c.name;
    EXPECT_EQ(out->view(), c.nfkd) << c.name;
  }
  // In order: a byte that never occurs in UTF-8, a lead byte without its continuation, an encoded
  // surrogate (U+D800), and two texts with an embedded NUL, which is valid UTF-8 but refused all
  // the same. The explicit length 3 keeps the NUL in the string; U+00E9 takes two of those bytes.
  for (const std::string& bad : {std::string("\xff"), std::string("caf\xc3"), std::string("\xed\xa0\x80"),
                                 std::string("a\0b", 3), std::string("\u00E9\0", 3)})
    EXPECT_FALSE(bip39::nfkd(bad).has_value()) << bad;
}

TEST(CryptoBip39, passphrase_is_normalised_to_nfkd) {
  // "é" precomposed (U+00E9) and decomposed (e + U+0301) give one seed.
  auto composed = bip39::seed_from_phrase(kVectors[0].phrase, "caf\xc3\xa9");
  auto decomposed = bip39::seed_from_phrase(kVectors[0].phrase, "cafe\xcc\x81");
  ASSERT_TRUE(composed.has_value() && decomposed.has_value());
  EXPECT_EQ(hex({composed->data(), 64}), hex({decomposed->data(), 64}));
  // Guards against a normaliser that drops accents: it would also make the two spellings above
  // agree, but then this seed would match them.
  auto plain = bip39::seed_from_phrase(kVectors[0].phrase, "cafe");
  ASSERT_TRUE(plain.has_value());
  EXPECT_NE(hex({composed->data(), 64}), hex({plain->data(), 64}));
  // A passphrase that is not UTF-8 yields no seed at all; it is not hashed as raw bytes.
  EXPECT_FALSE(bip39::seed_from_phrase(kVectors[0].phrase, "\xc3").has_value());
}

}  // namespace
}  // namespace vault
