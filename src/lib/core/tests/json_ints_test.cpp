/*
 * Checks a JSON parser that keeps integers too long for 64 bits digit by digit, while other values
 * are read as usual. One document mixes long integers with limits, fractions and digits inside a
 * string; a second test feeds broken texts that must stay refused.
 */
#include "lib/core/json_ints.h"

#include <gtest/gtest.h>

#include <string>

namespace morv::json_ints {
namespace {

std::string exact(const nlohmann::json& v) {
  const auto n = exact_integer(v);
  return n ? (n->negative ? "-" : "") + n->digits : "<none>";
}

TEST(JsonInts, integers_of_any_length_are_kept_exactly_and_nothing_else_moves) {
  const std::string long_digits = "1" + std::string(400, '0');
  const Result<nlohmann::json> doc =
      parse(R"({"s":"\"12345678901234567890123 \\", "n":)" + long_digits + R"(, "neg":-)" + long_digits +
            R"(, "big":18446744073709551616, "max":18446744073709551615, "min":-9223372036854775808,)"
            R"( "f":1e3, "g":2.5, "list":[)" +
            long_digits + R"(, 7, "x", -)" + long_digits + R"(]})");
  ASSERT_TRUE(doc) << doc.error();
  const nlohmann::json& j = *doc;
  EXPECT_EQ(j["s"], "\"12345678901234567890123 \\");
  EXPECT_EQ(exact(j["n"]), long_digits);
  EXPECT_EQ(exact(j["neg"]), "-" + long_digits);
  // This is 2^64, one more than "max", which still fits an unsigned 64-bit number and stays an
  // ordinary one.
  EXPECT_EQ(exact(j["big"]), "18446744073709551616");
  EXPECT_TRUE(j["max"].is_number_unsigned());
  EXPECT_TRUE(j["min"].is_number_integer());
  EXPECT_EQ(exact(j["f"]), "<none>");
  EXPECT_EQ(j["g"], 2.5);
  EXPECT_EQ(exact(j["list"][0]), long_digits);
  EXPECT_EQ(j["list"][1], 7);
  EXPECT_EQ(exact(j["list"][3]), "-" + long_digits);
  EXPECT_EQ(exact_integer(j["list"][0])->low_32_bits(), 0u);  // 10^400 is a multiple of 2^32
}

// Setting a long integer aside must never make a broken text readable.
TEST(JsonInts, text_that_is_not_json_stays_refused) {
  // Thirty digits are well beyond 64 bits, so the long-integer handling is at work in these texts
  // too.
  const std::string long_digits(30, '9');
  for (const std::string& text :
       {"[0" + long_digits + "]", std::string("[-]"), "[" + long_digits + " " + long_digits + "]",
        "{\"a\":" + long_digits, "[-" + long_digits + "x]", std::string("[1e99999]")})
    EXPECT_FALSE(parse(text)) << text;
}

}  // namespace
}  // namespace morv::json_ints
