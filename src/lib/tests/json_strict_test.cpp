/*
 * Checks the strict JSON reader: which texts it refuses, and what it keeps of member order,
 * repeated names and number kinds. A parsed document holds the value tree and, beside it, the
 * record of repeated names; a Ref built from both walks down by member and element. Each test
 * parses its own text, so none depends on another.
 */
#include "lib/core/json_strict.h"

#include <gtest/gtest.h>

namespace morv::json_strict {
namespace {

TEST(JsonStrict, refuses_what_a_lenient_parser_accepts) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF{\"a\":1}"},
      {"second value", "{\"a\":1} {\"b\":2}"},
      {"trailing garbage", "{\"a\":1}x"},
      {"not JSON", "{a:1}"},
      {"empty text", ""},
      {"trailing comma", "{\"a\":1,}"},
      // Deep nesting is refused instead of exhausting the stack.
      {"30000 nested arrays", "{\"password\":\"p\",\"x\":" + std::string(30000, '[') + std::string(30000, ']') + "}"},
      {"65 nested objects", [] { std::string t; for (int i = 0; i < 65; ++i) t += "{\"a\":"; t += "1"; for (int i = 0; i < 65; ++i) t += "}"; return t; }()},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_FALSE(parse(c.text, &err).has_value()) << c.name;
    // A refusal must also explain itself, so an empty error text fails the case.
    EXPECT_FALSE(err.empty()) << c.name;
  }
}

TEST(JsonStrict, keeps_member_order_and_remembers_repeated_names_per_object) {
  auto doc = parse(R"({"z":1,"a":{"k":1,"k":2,"j":[{"x":0,"x":1}]},"z":3,"m/n":{"q":1,"q":2}})");
  ASSERT_TRUE(doc);
  std::vector<std::string> keys;
  for (auto it = doc->value.begin(); it != doc->value.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m/n"}));
  EXPECT_EQ(doc->value["z"], 3);  // the last value, at the first place
  EXPECT_EQ(doc->value["a"]["k"], 2);

  Ref root(doc->value, doc->duplicates);
  EXPECT_TRUE(root.repeated("z"));
  // "a" holds a repeated "k" but appears once itself; a repeat counts only for the object it
  // occurs in.
  EXPECT_FALSE(root.repeated("a"));
  const Ref a = root.member("a");
  EXPECT_TRUE(a.repeated("k"));
  EXPECT_FALSE(a.repeated("j"));
  EXPECT_TRUE(a.member("j").element(0).repeated("x"));
  // The slash is part of the name here, not a step from "m" to "n".
  EXPECT_TRUE(root.member("m/n").repeated("q"));
  EXPECT_FALSE(root.member("m/n").repeated("k"));

  // A copy of a subtree carries the repeats found inside it, and only those.
  Document sub = a.copy();
  // Names now resolve from the copy's own root, so "k" is asked for without going through "a".
  Ref sub_root(sub.value, sub.duplicates);
  EXPECT_TRUE(sub_root.repeated("k"));
  EXPECT_FALSE(sub_root.repeated("z"));
  EXPECT_TRUE(sub_root.member("j").element(0).repeated("x"));
}

TEST(JsonStrict, integers_and_fractions_stay_apart) {
  // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit value; one more no longer fits
  // and is read as a float.
  auto doc = parse(R"([12, 12.0, -1, 18446744073709551615, 18446744073709551616])");
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->value[0].is_number_unsigned());
  EXPECT_TRUE(doc->value[1].is_number_float());
  EXPECT_TRUE(doc->value[2].is_number_integer());
  EXPECT_TRUE(doc->value[3].is_number_unsigned());
  EXPECT_TRUE(doc->value[4].is_number_float());
}

TEST(JsonStrict, wipe_strings_zeroes_every_string_value) {
  auto doc = parse(R"({"password":"correct horse battery staple","list":["a long enough secret text here"]})");
  ASSERT_TRUE(doc);
  // Taken by reference, since a copy would have its own buffer and p would not watch the
  // document's.
  auto& pw = doc->value["password"].get_ref<Json::string_t&>();
  const char* p = pw.data();
  const std::size_t n = pw.size();
  wipe_strings(doc->value);
  EXPECT_TRUE(doc->value["password"].get<std::string>().empty());
  EXPECT_TRUE(doc->value["list"][0].get<std::string>().empty());
  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(p[i], 0) << i;  // buffer still owned by the string
}

}  // namespace
}  // namespace morv::json_strict

// 64 levels is the deepest nesting accepted; the refusal test above uses 65.
TEST(JsonStrict, nesting_within_the_limit_reads) {
  std::string t;
  for (int i = 0; i < 64; ++i) t += "[";
  for (int i = 0; i < 64; ++i) t += "]";
  EXPECT_TRUE(morv::json_strict::parse(t, nullptr).has_value());
}
