// The strict JSON reader of command arguments and the vault's files.
#include "vault/json_strict.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vault::json_strict {
namespace {

std::string nested(const std::string& open, const std::string& inner, const std::string& close, int levels) {
  std::string t;
  for (int i = 0; i < levels; ++i) t += open;
  t += inner;
  for (int i = 0; i < levels; ++i) t += close;
  return t;
}

const std::string kNul(1, '\0');

TEST(JsonStrict, refuses_what_a_lenient_parser_accepts) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF{\"a\":1}"},
      {"second value", "{\"a\":1} {\"b\":2}"},
      {"trailing garbage", "{\"a\":1}x"},
      // A NUL byte does not end the text: whatever follows it is trailing
      // content, and so is the NUL itself.
      {"second value after a NUL", "{\"password\":\"p\",\"index\":1}" + kNul + "{\"password\":\"EVIL\",\"index\":9}"},
      {"a NUL after the value", "{\"a\":1}" + kNul},
      {"a NUL before the value", kNul + "{\"a\":1}"},
      {"a NUL between members", "{\"a\":1," + kNul + "\"b\":2}"},
      {"a raw NUL in a string", "[\"a" + kNul + "b\"]"},
      {"not JSON", "{a:1}"},
      {"empty text", ""},
      {"only white space", " \n\t"},
      {"trailing comma", "{\"a\":1,}"},
      {"trailing comma in an array", "[1,]"},
      {"comment", "{\"a\":1 /* c */}"},
      {"single quotes", "{'a':1}"},
      {"leading zero", "[01]"},
      {"bare fraction point", "[1.]"},
      {"plus sign", "[+1]"},
      {"NaN", "[NaN]"},
      {"number beyond a double", "[1e400]"},
      {"cut literal", "[tru]"},
      {"control character in a string", "[\"a\tb\"]"},
      {"invalid escape", "[\"\\x41\"]"},
      {"lone high surrogate", "[\"\\ud83d\"]"},
      {"lone low surrogate", "[\"\\ude00\"]"},
      {"invalid UTF-8", "[\"\xff\"]"},
      {"overlong UTF-8", "[\"\xc0\xaf\"]"},
      {"UTF-8 surrogate", "[\"\xed\xa0\x80\"]"},
      {"cut UTF-8", "[\"\xe2\x82\"]"},
      {"unterminated string", "[\"abc"},
      {"unclosed object", "{\"a\":1"},
      // Deep nesting is refused instead of exhausting the stack.
      {"30000 nested arrays", "{\"password\":\"p\",\"x\":" + nested("[", "", "]", 30000) + "}"},
      {"65 nested objects", nested("{\"a\":", "1", "}", 65)},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_FALSE(parse(c.text, &err).has_value()) << c.name;
    EXPECT_FALSE(err.empty()) << c.name;
  }
}

TEST(JsonStrict, reads_what_the_grammar_allows) {
  const struct {
    const char* name;
    std::string text;
    Json want;
  } cases[] = {
      {"white space around", " \n\t\r{\"a\":1} \n", Json{{"a", 1}}},
      {"escapes", R"(["\"\\\/\b\f\n\r\t"])", Json::array({"\"\\/\b\f\n\r\t"})},
      {"escaped NUL inside a string", R"(["a\u0000b"])", Json::array({String("a\0b", 3)})},
      {"surrogate pair", R"(["\ud83d\ude00"])", Json::array({"\xF0\x9F\x98\x80"})},
      {"raw UTF-8", "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"]",
       Json::array({"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"})},
      {"literals", "[true,false,null]", Json::array({true, false, nullptr})},
      {"64 nested arrays", nested("[", "", "]", 64), nullptr},
  };
  for (const auto& c : cases) {
    auto doc = parse(c.text);
    ASSERT_TRUE(doc) << c.name;
    if (!c.want.is_null()) {
      EXPECT_EQ(doc->value, c.want) << c.name;
    }
  }
}

TEST(JsonStrict, integers_and_fractions_stay_apart) {
  auto doc =
      parse(R"([12, 12.0, -1, 18446744073709551615, 18446744073709551616, -0, -9223372036854775809, 1E2, 1e-400])");
  ASSERT_TRUE(doc);
  const Json& v = doc->value;
  EXPECT_TRUE(v[0].is_number_unsigned());
  EXPECT_TRUE(v[1].is_number_float());
  EXPECT_TRUE(v[2].is_number_integer() && !v[2].is_number_unsigned());
  EXPECT_EQ(v[3].get<std::uint64_t>(), 18446744073709551615u);
  EXPECT_TRUE(v[4].is_number_float());  // beyond 64 bits
  EXPECT_TRUE(v[5].is_number_integer() && !v[5].is_number_unsigned());
  EXPECT_TRUE(v[6].is_number_float());
  EXPECT_EQ(v[7].get<double>(), 100.0);
  EXPECT_EQ(v[8].get<double>(), 0.0);  // below the smallest double: zero
}

std::vector<std::string> keys_of(const Json& obj) {
  std::vector<std::string> keys;
  for (auto it = obj.begin(); it != obj.end(); ++it) keys.emplace_back(it.key().data(), it.key().size());
  return keys;
}

TEST(JsonStrict, keeps_member_order_and_remembers_repeated_names_with_their_object) {
  auto doc =
      parse(R"({"z":1,"a":{"k":1,"k":2,"j":[{"x":0,"x":1}]},"z":3,"m/n":{"q":1,"q":2,"q":3},"~":[[{"e":1,"e":2}]]})");
  ASSERT_TRUE(doc);
  EXPECT_EQ(keys_of(doc->value), (std::vector<std::string>{"z", "a", "m/n", "~"}));
  EXPECT_EQ(doc->value["z"], 3);  // the last value, at the first place
  EXPECT_EQ(doc->value["a"]["k"], 2);
  EXPECT_EQ(doc->value["m/n"]["q"], 3);
  EXPECT_EQ(keys_of(doc->value["a"]), (std::vector<std::string>{"k", "j"}));
  EXPECT_EQ(doc->duplicates, (Duplicates{{"", "z"}, {"/a", "k"}, {"/a/j/0", "x"}, {"/m~1n", "q"}, {"/~0/0/0", "e"}}));
}

TEST(JsonStrict, a_large_object_keeps_every_member_and_each_repeat) {
  std::string text = "{";
  constexpr int kMembers = 5000;
  for (int i = 0; i < kMembers; ++i) text += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"m17\":\"again\",\"m4999\":\"last\"}";
  auto doc = parse(text);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->value.size(), static_cast<std::size_t>(kMembers));
  EXPECT_EQ(doc->value["m17"], "again");
  EXPECT_EQ(doc->value["m4999"], "last");
  EXPECT_EQ(doc->value["m18"], 18);
  EXPECT_EQ(keys_of(doc->value)[17], "m17");
  EXPECT_EQ(doc->duplicates, (Duplicates{{"", "m17"}, {"", "m4999"}}));
}

// Every block the reader's values held is wiped when the document goes:
// long strings (their own buffer) and short ones (inside a value's node).
std::vector<std::pair<const char*, std::size_t>> g_wiped;
void note_wipe(const void* p, std::size_t n) { g_wiped.emplace_back(static_cast<const char*>(p), n); }

TEST(JsonStrict, strings_of_a_document_are_wiped_when_it_is_released) {
  auto doc =
      parse(R"({"password":"correct horse battery staple","pin":"4711","list":["a long enough secret text here"]})");
  ASSERT_TRUE(doc);
  const char* held[] = {doc->value["password"].get_ref<const String&>().data(),
                        doc->value["pin"].get_ref<const String&>().data(),
                        doc->value["list"][0].get_ref<const String&>().data()};
  g_wiped.clear();
  set_wipe_observer(&note_wipe);
  doc.reset();
  set_wipe_observer(nullptr);
  for (const char* p : held) {
    bool covered = false;
    for (const auto& [at, n] : g_wiped) covered = covered || (p >= at && p < at + n);
    EXPECT_TRUE(covered);
  }
}

}  // namespace
}  // namespace vault::json_strict
