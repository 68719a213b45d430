// The two canonical forms and their roots over the table of cases in
// fixtures/canonical_json_cases.json, which the interface's encoder is held
// to as well (ui/src/liquid/canonicalJson.test.ts).
#include "vault/canonical_json.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

namespace vault::canonical_json {
namespace {

using Json = nlohmann::ordered_json;

Json load_cases() {
  std::ifstream in(std::string(MORV_VAULT_FIXTURES) + "/canonical_json_cases.json", std::ios::binary);
  return Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

TEST(CanonicalJson, every_case_of_the_table_in_both_forms_with_its_roots) {
  const Json cases = load_cases();
  ASSERT_GT(cases.size(), 20u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c["case"].get<std::string>());
    // The reader of command arguments keeps the number kinds of the text the
    // same way (and keeps the later of two repeated members).
    const Json v = Json::parse(c["input"].get<std::string>());
    EXPECT_EQ(stable_value_json(v), c["stable"].get<std::string>());
    EXPECT_EQ(legacy_locale_value_json(v), c["legacy_locale"].get<std::string>());
    EXPECT_EQ(stable_value_root(v), text_root(c["stable"].get<std::string>()));
    EXPECT_EQ(legacy_locale_value_root(v), text_root(c["legacy_locale"].get<std::string>()));
    if (c.contains("stable_root")) {
      EXPECT_EQ(stable_value_root(v), c["stable_root"].get<std::string>());
      EXPECT_EQ(legacy_locale_value_root(v), c["legacy_locale_root"].get<std::string>());
    }
  }
}

TEST(CanonicalJson, a_root_is_64_lower_case_hex_digits_of_sha256) {
  EXPECT_EQ(text_root(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(stable_value_root(Json::object()), "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
}

TEST(CanonicalJson, values_nested_far_deeper_than_any_reader_allows_are_written_without_recursion) {
  // The argument reader stops at 64 levels; the writer must not depend on
  // that for its own safety. 200,000 levels would overflow a recursive one.
  constexpr int kDepth = 200'000;
  Json v = 1;
  for (int i = 0; i < kDepth; ++i) {
    Json inner = Json::array();
    inner.push_back(std::move(v));
    Json outer = Json::object();
    outer[i % 2 ? "b" : "A"] = std::move(inner);
    v = std::move(outer);
  }
  const std::string text = stable_value_json(v);
  EXPECT_EQ(text.size(), static_cast<std::size_t>(kDepth) * 8 + 1);
  EXPECT_EQ(text.substr(0, 16), R"({"b":[{"A":[{"b")");
  std::string closing;
  for (int i = 0; i < kDepth; ++i) closing += "]}";
  EXPECT_EQ(text.substr(static_cast<std::size_t>(kDepth) * 6), "1" + closing);
  EXPECT_EQ(legacy_locale_value_json(v), text);
}

}  // namespace
}  // namespace vault::canonical_json
