/*
 * Serves requests from a small hand-made asset set and checks which stored file answers, with what
 * type, body and policy header. The set is built afresh by each test that needs it, from texts
 * compressed here with Brotli, so that serving has to decompress them again. Key decoding and
 * decompression are also tested on their own, including input that is cut short or has bytes left
 * over.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "lib/core/assets.h"

namespace {

// Owns the compressed bytes that the StoredAsset entries point into. Nothing is removed from it
// while the tests run, so those raw pointers stay valid even after the set that used them is gone.
std::deque<std::vector<std::uint8_t>> g_storage;

morv::StoredAsset pack(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // On entry n is the room in the buffer; the encoder replaces it with the number of bytes
  // written, to which the buffer is then cut.
  size_t n = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &n, out.data());
  out.resize(n);
  g_storage.push_back(std::move(out));
  return {g_storage.back().data(), g_storage.back().size()};
}

morv::AssetSet sample_set() {
  morv::AssetSet s;
  s.files.emplace("/index.html", pack("<!doctype html><title>page</title>"));
  s.files.emplace("/assets/App-x1.js", pack("console.log('app')"));
  s.files.emplace("/assets/index-x2.css", pack("body{}"));
  s.files.emplace("/docs.html", pack("<p>docs</p>"));
  s.files.emplace("/guide/index.html", pack("<p>guide</p>"));
  // Not a Brotli stream, to stand for a damaged entry. The literal lives as long as the program,
  // so it needs no place in g_storage; 9 leaves out its terminating zero.
  s.files.emplace("/bad.js", morv::StoredAsset{reinterpret_cast<const std::uint8_t*>("notbrotli"), 9});
  // A made-up label, not the digest of the script above: the tests only check that it is carried
  // into the header.
  s.script_hashes.push_back({morv::config::HashSource::Kind::Script, "'sha256-APP='"});
  s.page_hashes["/index.html"] = {};
  return s;
}

std::uint64_t fixed_nonce() { return 7; }

}  // namespace

// The key in the reply shows which entry answered, so a fallback to the index page cannot pass for
// a direct hit. In the escapes, %69 is "i" and %2D is "-".
TEST(AssetRequest, PathRulesAndFallbacks) {
  auto set = sample_set();
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/assets/App-x1.js", "/assets/App-x1.js"},
      {"assets/App-x1.js", "/assets/App-x1.js"},
      {"/assets/App-x1.js/", "/assets/App-x1.js"},
      {"/assets/app-x1.js", "/index.html"},  // keys are case-sensitive
      {"/%69ndex.html", "/index.html"},
      {"/assets/App%2Dx1.js", "/assets/App-x1.js"},
      {"/docs", "/docs.html"},
      {"/guide", "/guide/index.html"},
      {"/guide/", "/guide/index.html"},
      {"/no/such/file.js", "/index.html"},
      {"/%ff%fe", "/index.html"},             // invalid UTF-8 is replaced, not refused
      {"/bad.js", "/index.html"},             // an undecodable stream counts as absent
      {"//assets/App-x1.js", "/index.html"},  // only one leading slash is removed
  };
  for (const auto& c : cases) {
    auto r = morv::serve_asset(set, c.path, "script-src 'self'", fixed_nonce);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->key, c.key) << c.path;
  }
}

// A lone lead byte C3 becomes U+FFFD, which is EF BF BD in UTF-8, while an escape with a digit
// missing stays as written.
TEST(AssetRequest, RequestKeyDecodesUtf8Lossily) {
  EXPECT_EQ(morv::request_key("/%C3%A9.js"), "/\xC3\xA9.js");
  EXPECT_EQ(morv::request_key("/%C3.js"), "/\xEF\xBF\xBD.js");
  EXPECT_EQ(morv::request_key("/a%2"), "/a%2");
  EXPECT_EQ(morv::request_key("/"), "/index.html");
}

TEST(AssetRequest, OnlyHtmlCarriesThePolicyHeader) {
  auto set = sample_set();
  auto page = morv::serve_asset(set, "/", "default-src 'self'; script-src 'self'", fixed_nonce);
  ASSERT_TRUE(page && page->csp);
  EXPECT_EQ(*page->csp, "default-src 'self'; script-src 'self' 'sha256-APP='");
  EXPECT_EQ(page->mime, "text/html");
  EXPECT_EQ(page->body, "<!doctype html><title>page</title>");

  auto script = morv::serve_asset(set, "/assets/App-x1.js", "script-src 'self'", fixed_nonce);
  ASSERT_TRUE(script);
  EXPECT_FALSE(script->csp);
  EXPECT_EQ(script->mime, "text/javascript");
  EXPECT_EQ(script->body, "console.log('app')");

  auto style = morv::serve_asset(set, "/assets/index-x2.css", "script-src 'self'", fixed_nonce);
  ASSERT_TRUE(style);
  EXPECT_FALSE(style->csp);
  EXPECT_EQ(style->mime, "text/css");
}

// The index page is the last fallback, so without it an unknown path gives no reply at all; a
// stored file is still served.
TEST(AssetRequest, SetWithoutIndexAnswersNotFound) {
  morv::AssetSet s;
  s.files.emplace("/a.js", pack("x"));
  EXPECT_FALSE(morv::serve_asset(s, "/missing", "", fixed_nonce));
  EXPECT_TRUE(morv::serve_asset(s, "/a.js", "", fixed_nonce));
}

TEST(Brotli, RefusesTruncatedAndTrailingBytes) {
  std::string big(100000, 'z');
  // Overwrites each byte with a pattern: 7919 leaves 15 when divided by 26, so the letters run a,
  // p, e and so on, and repeat after 26.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7919) % 26);
  auto s = pack(big);
  auto ok = morv::brotli_decompress(s.data, s.size);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, big);
  EXPECT_FALSE(morv::brotli_decompress(s.data, s.size - 1));
  std::vector<std::uint8_t> extra(s.data, s.data + s.size);
  extra.push_back(0);
  EXPECT_FALSE(morv::brotli_decompress(extra.data(), extra.size()));
  EXPECT_FALSE(morv::brotli_decompress(nullptr, 0));
}
