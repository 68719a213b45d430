#include "provider/blobs.h"

#include <gtest/gtest.h>

namespace morv::provider {
namespace {

TEST(ContentId, every_accepted_spelling_reduces_to_64_lower_case_hex_digits) {
  const std::string bare(64, 'a');
  const struct {
    std::string text;
    std::optional<std::string> cid;
  } cases[] = {
      {bare, bare},
      {"sha256:" + bare, bare},
      {"  SHA256:" + std::string(64, 'A') + "\n", bare},
      {std::string(63, 'a'), std::nullopt},
      {std::string(65, 'a'), std::nullopt},
      {"sha256:" + std::string(63, 'a') + "g", std::nullopt},
      {"sha512:" + bare, std::nullopt},
      {"sha256:", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_cid(c.text), c.cid) << c.text;
}

}  // namespace
}  // namespace morv::provider
