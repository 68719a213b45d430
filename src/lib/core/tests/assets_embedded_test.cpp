// Checks the interface actually compiled into this build.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <map>
#include <string>

#include "lib/core/assets.h"

namespace {
// Builds the quoted form under which a policy lists a script: the SHA-256 digest of the exact
// bytes, in padded base64. The 32-byte digest encodes to 44 characters and a terminating zero,
// which fit the 64-byte buffer; n leaves the zero out.
std::string hash_source(const std::string& data) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
  unsigned char b64[64] = {};
  int n = EVP_EncodeBlock(b64, d, sizeof d);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}
bool is_script(const std::string& key) { return key.size() > 3 && key.substr(key.size() - 3) == ".js"; }
}  // namespace

TEST(EmbeddedAssets, EveryScriptHasExactlyOneHashAndEveryHashAScript) {
  auto set = morv::build_embedded_asset_set();
  ASSERT_TRUE(set.get("/index.html"));
  std::map<std::string, int> uses;
  for (const auto& h : set.script_hashes) {
    EXPECT_EQ(h.kind, morv::config::HashSource::Kind::Script);
    // The opening quote and sha256- take 8 characters, the base64 44 and the closing quote 1,
    // which makes 53.
    EXPECT_EQ(h.source.size(), 53u);
    // Enters the hash with a count of zero, so a hash that no script uses stays in the map and
    // fails the final check for 1.
    uses[h.source] += 0;
  }
  size_t scripts = 0;
  for (const auto& [key, stored] : set.files) {
    auto body = set.get(key);
    ASSERT_TRUE(body) << key << " does not decompress";
    if (!is_script(key)) continue;
    ++scripts;
    auto it = uses.find(hash_source(*body));
    ASSERT_NE(it, uses.end()) << key << " has no hash";
    ++it->second;
  }
  EXPECT_GT(scripts, 0u);
  EXPECT_EQ(set.script_hashes.size(), scripts);
  for (const auto& [source, n] : uses) EXPECT_EQ(n, 1) << source;
}

TEST(EmbeddedAssets, IndexCarriesEveryScriptHashAndReferencesOnlyStoredFiles) {
  auto set = morv::build_embedded_asset_set();
  auto page = morv::serve_asset(set, "/", "script-src 'self'");
  ASSERT_TRUE(page && page->csp);
  std::string expected = "script-src 'self'";
  // The header must list the hashes in the order the set holds them, each after a single space.
  for (const auto& h : set.script_hashes) expected += " " + h.source;
  EXPECT_EQ(*page->csp, expected);
  // Every src="/…" or href="/…" the page names is part of the set.
  const std::string& html = page->body;
  for (const char* attr : {"src=\"", "href=\""}) {
    size_t pos = 0;
    while ((pos = html.find(attr, pos)) != std::string::npos) {
      pos += std::string(attr).size();
      std::string ref = html.substr(pos, html.find('"', pos) - pos);
      if (ref.rfind("/", 0) == 0) EXPECT_TRUE(set.files.count(ref)) << ref;
      // Keys start with a slash, so only the dot is dropped: "./a.js" is looked up as "/a.js".
      if (ref.rfind("./", 0) == 0) EXPECT_TRUE(set.files.count(ref.substr(1))) << ref;
    }
  }
}
