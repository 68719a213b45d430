#include "vault/encoding.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <nlohmann/json.hpp>

namespace vault::encoding {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Hex, round_trips_and_refuses_odd_lengths_and_bad_digits) {
  EXPECT_EQ(hex_encode(bytes(std::string_view("\x00\xab\xff", 3))), "00abff");
  EXPECT_EQ(*hex_decode("00aBfF"), bytes(std::string_view("\x00\xab\xff", 3)));
  EXPECT_TRUE(hex_decode("")->empty());
  for (const char* bad : {"0", "0g", "0x00", " 00", "00 "}) EXPECT_FALSE(hex_decode(bad)) << bad;
  std::uint8_t out[2];
  EXPECT_TRUE(hex_decode_into("beef", out));
  EXPECT_EQ(out[0], 0xbe);
  EXPECT_FALSE(hex_decode_into("bee", out));
  EXPECT_FALSE(hex_decode_into("beefee", out));
}

TEST(Base64, standard_alphabet_with_padding_and_strict_decoding) {
  const struct {
    const char* plain;
    const char* coded;
  } vectors[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
  for (const auto& v : vectors) {
    EXPECT_EQ(base64_encode(bytes(v.plain)), v.coded);
    EXPECT_EQ(*base64_decode(v.coded), bytes(v.plain)) << v.coded;
  }
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xfb, 0xff}), "+/8=");
  for (const char* bad : {"Zg", "Zg=", "Zm9", "Zg==Zg==", "Zh==", "Zm9=", "-_8=", "Zm 9v", "Z===", "====", "Zm9v\n"})
    EXPECT_FALSE(base64_decode(bad)) << bad;
}

TEST(Base64, a_refused_text_is_refused_in_the_words_of_its_first_fault) {
  const struct {
    const char* coded;
    const char* reason;
  } cases[] = {
      {"", ""},
      {"Zm9vYg==", ""},
      {"Zm9v\n", "Invalid symbol 10, offset 4."},  // a trailing line break is named first
      {"Z!9vYg=\n", "Invalid symbol 33, offset 1."},
      {"!m9v\n", "Invalid symbol 10, offset 4."},
      {"Zm 9v", "Invalid symbol 32, offset 2."},
      {"-_8=", "Invalid symbol 45, offset 0."},
      {"Zg==Zg==", "Invalid symbol 61, offset 2."},  // padding inside the text
      {"Z===", "Invalid symbol 61, offset 1."},
      {"====", "Invalid symbol 61, offset 0."},
      {"Zm9vY", "Invalid input length: 5"},
      {"Z", "Invalid input length: 1"},
      {"Zm9v=", "Invalid symbol 61, offset 4."},
      {"Zg=A", "Invalid symbol 61, offset 2."},
      {"Zg", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zm9", "Invalid padding"},
      {"Zg===", "Invalid symbol 61, offset 2."},  // the padding of a group that is not the last
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
  };
  for (const auto& c : cases) EXPECT_EQ(base64_refusal(c.coded), c.reason) << c.coded;
}

TEST(Base64, the_refusal_names_a_fault_exactly_when_the_decoder_refuses) {
  std::mt19937 rng(7);
  const std::string alphabet = "AZgh/+w9=!\n";
  for (int round = 0; round < 20000; ++round) {
    std::string text(rng() % 10, 'A');
    for (char& c : text) c = alphabet[rng() % alphabet.size()];
    EXPECT_EQ(base64_refusal(text).empty(), base64_decode(text).has_value()) << text;
  }
}

TEST(Decimal, one_optional_plus_then_digits_within_the_width) {
  EXPECT_EQ(parse_u64("0"), 0u);
  EXPECT_EQ(parse_u64("+007"), 7u);
  EXPECT_EQ(parse_u64("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  for (const char* bad : {"", "+", "-", "-0", "++1", " 5", "5 ", "1_000", "1e3", "0x10", "18446744073709551616"})
    EXPECT_FALSE(parse_u64(bad)) << bad;
  const u128 max = ~u128{0};
  EXPECT_EQ(parse_u128("340282366920938463463374607431768211455"), max);
  EXPECT_FALSE(parse_u128("340282366920938463463374607431768211456"));
  EXPECT_EQ(decimal(max), "340282366920938463463374607431768211455");
  EXPECT_EQ(decimal(0), "0");
  EXPECT_EQ(invalid_number_text(" 5"), "invalid number:  5");
  EXPECT_EQ(invalid_amount_text("x"), "invalid amount: x");
}

TEST(HexQuantity, lower_case_prefix_optional_and_at_most_128_bits) {
  EXPECT_EQ(parse_hex_quantity("0x"), u128{0});
  EXPECT_EQ(parse_hex_quantity(""), u128{0});
  EXPECT_EQ(parse_hex_quantity("0x00fF"), u128{255});
  EXPECT_EQ(parse_hex_quantity("+1a"), u128{26});
  EXPECT_EQ(parse_hex_quantity("0xffffffffffffffffffffffffffffffff"), ~u128{0});
  for (const char* bad :
       {"0X10", "0x-1", "-1", "+", "0x+", " 0x1", "0x1 ", "0xg", "0x100000000000000000000000000000000"})
    EXPECT_FALSE(parse_hex_quantity(bad)) << bad;
  EXPECT_EQ(hex_quantity(0), "0x0");
  EXPECT_EQ(hex_quantity(4096), "0x1000");
}

TEST(UnicodeTrim, strips_white_space_code_points_at_both_ends_only) {
  EXPECT_EQ(trim_unicode_space("\xe3\x80\x80 \t morv1x\xc2\xa0y \xe2\x80\x8a\n"), "morv1x\xc2\xa0y");
  EXPECT_EQ(trim_unicode_space("\xe2\x80\x8b"
                               "a"),
            "\xe2\x80\x8b"
            "a");  // zero-width space is not White_Space
  EXPECT_EQ(trim_unicode_space(" \xc2\x85 "), "");
  EXPECT_EQ(unicode_space_length("\xe1\x9a\x80x"), 3u);
}

TEST(Utf8, accepts_shortest_forms_up_to_u10ffff_and_nothing_else) {
  for (std::string_view ok :
       {std::string_view(""), std::string_view("a\x00b", 3), std::string_view("\xc2\x80"), std::string_view("\xdf\xbf"),
        std::string_view("\xe0\xa0\x80"), std::string_view("\xed\x9f\xbf"), std::string_view("\xee\x80\x80"),
        std::string_view("\xf0\x90\x80\x80"), std::string_view("\xf4\x8f\xbf\xbf"), std::string_view("caf\xc3\xa9")})
    EXPECT_TRUE(is_valid_utf8(ok)) << hex_encode(bytes(ok));
  for (std::string_view bad : {"\x80", "\xc0\x80", "\xc1\xbf", "\xc3", "\xe0\x9f\xbf", "\xed\xa0\x80", "\xe2\x82",
                               "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xff", "a\xc3\x28"})
    EXPECT_FALSE(is_valid_utf8(bad)) << hex_encode(bytes(bad));
}

TEST(JsonText, strings_escape_only_quotes_backslashes_and_control_characters) {
  std::string out;
  append_json_string(out, std::string_view("\"\\/\x7f\t\n\x1f\x08\x0c\r\x01 \xc3\xa9", 14));
  EXPECT_EQ(out, "\"\\\"\\\\/\x7f\\t\\n\\u001f\\b\\f\\r\\u0001 \xc3\xa9\"");
}

// A long text is written into room made once for it and its escapes (with a
// little to spare for what follows): a text that outgrew its room would be
// copied, and the heap would keep the copy it outgrew.
TEST(JsonText, a_long_string_is_written_into_the_room_its_escapes_need) {
  const std::string_view kinds[] = {
      "plain ", "\"q\"", "back\\", std::string_view("\x00\x1f\x7f", 3), "\t\n\r\b\f", "\xc3\xa9\xe2\x98\x95"};
  for (std::string_view kind : kinds) {
    std::string text;
    while (text.size() < 8192) text += kind;
    std::string out;
    append_json_string(out, text);
    std::string piece;
    append_json_string(piece, kind);
    EXPECT_EQ(out.size(), 2 + (piece.size() - 2) * (text.size() / kind.size())) << hex_encode(bytes(kind));
    EXPECT_EQ(out.capacity(), out.size() + 64) << hex_encode(bytes(kind));
  }
}

TEST(JsonText, doubles_in_shortest_form_positional_from_e_minus_5_to_e_15) {
  const struct {
    double v;
    const char* text;
  } cases[] = {{0.0, "0.0"},
               {-0.0, "-0.0"},
               {24.0, "24.0"},
               {1e3, "1000.0"},
               {2.0, "2.0"},
               {100.0, "100.0"},
               {1e15, "1000000000000000.0"},
               {1e16, "1e+16"},
               {123.45, "123.45"},
               {0.5, "0.5"},
               {0.00001, "0.00001"},
               {1e-6, "1e-6"},
               {1.5e-7, "1.5e-7"},
               {-2.5, "-2.5"},
               {0.1 + 0.2, "0.30000000000000004"},
               {1.7976931348623157e308, "1.7976931348623157e+308"},
               {5e-324, "5e-324"}};
  for (const auto& c : cases) {
    std::string out;
    append_json_double(out, c.v);
    EXPECT_EQ(out, c.text);
  }
}

TEST(JsonText, members_in_byte_order_at_every_depth_and_numbers_keep_their_kind) {
  const auto j = nlohmann::ordered_json::parse(
      R"({"b":{"a_b":1,"aB":2},"a":[{"Zeta":0,"alpha":-1}],"A":24.0,"B":24,"":{"x":[],"y":{}},"big":10000000000000000,"f":1e16})");
  EXPECT_EQ(
      sorted_json(j),
      R"({"":{"x":[],"y":{}},"A":24.0,"B":24,"a":[{"Zeta":0,"alpha":-1}],"b":{"aB":2,"a_b":1},"big":10000000000000000,"f":1e+16})");
  // Non-ASCII keys sort after ASCII ones (bytes compared unsigned); a prefix comes first.
  const auto k = nlohmann::json::parse(R"({"\u00e9":1,"z":2,"ab":3,"a":4})");
  EXPECT_EQ(sorted_json(k), "{\"a\":4,\"ab\":3,\"z\":2,\"\xc3\xa9\":1}");
}

}  // namespace
}  // namespace vault::encoding
