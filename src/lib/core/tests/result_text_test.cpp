/*
 * Compares result_text byte for byte with the JSON library's own output, first on hand-picked
 * values and then on random strings, and checks is_valid_utf8 against a table of boundary cases.
 * library_dump supplies the expected text in both comparisons, so the library's behaviour is the
 * specification.
 */
#include "lib/core/result_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace morv {
namespace {

using Json = nlohmann::ordered_json;

// Indent -1 gives one compact line, false leaves valid UTF-8 unescaped, and the replace handler
// substitutes U+FFFD for bad bytes where the default handler would throw.
std::string library_dump(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

TEST(ResultText, writes_what_the_library_writes) {
  const Json values[] = {
      nullptr,
      true,
      false,
      0,
      -1,
      INT64_MIN,
      UINT64_MAX,
      1.5,
      -0.0,
      1e300,
      1e-7,
      0.1,
      "",
      "plain",
      "é€😀",
      std::string("nul\0inside", 10),
      "\"quoted\" \\ / \b\f\n\r\t \x01\x1f\x7f",
      "bad \xff byte",
      "cut \xe2\x82",
      "overlong \xc0\x80",
      "surrogate \xed\xa0\x80",
      "too high \xf4\x90\x80\x80",
      "max \xf4\x8f\xbf\xbf",
      Json::array(),
      Json::object(),
      Json::parse(R"([1,[2,[3,{}]],{"b":[],"a":null}])"),
      Json::binary({1, 2, 3}),
  };
  for (const Json& v : values) EXPECT_EQ(result_text(v), library_dump(v)) << library_dump(v);
  // Keys are strings too, and members keep their order.
  Json o = Json::object();
  // "z" goes in first, so a writer that sorted its keys would give a different text.
  o["z"] = 1;
  o["bad \xfe key"] = "x";
  o["\"a\""] = Json::array({"\xc3", 2.25});
  EXPECT_EQ(result_text(o), library_dump(o));
}

TEST(ResultText, agrees_with_the_library_on_random_bytes) {
  // Bytes drawn mostly from the ones that make or break UTF-8 sequences.
  const unsigned char pool[] = {'a',  '"',  '\\', 0x00, 0x1f, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0,
                                0xbf, 0xc0, 0xc2, 0xdf, 0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};
  // The fixed seed makes a failing round repeat on the next run.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 4000; ++round) {
    std::string s(rng() % 24, ' ');
    for (char& c : s) c = static_cast<char>(pool[rng() % sizeof pool]);
    // The same bytes appear as an array element, a key and a member value.
    const Json v = Json::array({s, Json::object({{s, s}})});
    ASSERT_EQ(result_text(v), library_dump(v)) << library_dump(v);
  }
}

TEST(ResultText, utf8_check) {
  // The valid entries sit on the edges of the ranges, such as U+D7FF (ed 9f bf), and the invalid
  // ones just past them, such as the surrogate U+D800 (ed a0 80).
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"ascii only, long enough for whole words", true},
      {"\xc2\x80", true},
      {"\xdf\xbf", true},
      {"\xe0\xa0\x80", true},
      {"\xed\x9f\xbf", true},
      {"\xef\xbf\xbf", true},
      {"\xf0\x90\x80\x80", true},
      {"\xf4\x8f\xbf\xbf", true},
      {"\x80", false},
      {"\xc1\xbf", false},
      {"\xe0\x9f\xbf", false},
      {"\xed\xa0\x80", false},
      {"\xf0\x8f\xbf\xbf", false},
      {"\xf4\x90\x80\x80", false},
      {"\xf5\x80\x80\x80", false},
      {"\xe2\x82", false},
      {"12345678\xe2\x82\xac", true},
      {"1234567\xe2\x82", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << Json(c.text).dump(-1, ' ', true, Json::error_handler_t::replace);
}

}  // namespace
}  // namespace morv
