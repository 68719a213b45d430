/*
 * Answers a page request from a set of Brotli-compressed files. The path is normalised to a key, a
 * few candidate keys are tried in turn, and the first that decompresses becomes the body with a
 * MIME type from its extension. HTML bodies also pass through the policy step, which yields the
 * final markup and its header.
 */
#include "lib/core/assets.h"

#include <brotli/decode.h>

#include "vault/encoding.h"

namespace morv {

// Feeds the input in windows of up to 4096 bytes and drains all output before the next; 10000
// bytes go in as 4096, 4096 and 1808. Corrupt, truncated or empty input gives nullopt.
std::optional<std::string> brotli_decompress(const std::uint8_t* data, std::size_t size) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (st == nullptr) return std::nullopt;
  constexpr std::size_t kWindow = 4096;
  std::string out;
  out.reserve(size);
  std::uint8_t buf[kWindow];
  std::size_t in_off = 0;
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  for (;;) {
    std::size_t chunk = std::min(kWindow, size - in_off);
    const std::uint8_t* next_in = data + in_off;
    std::size_t avail_in = chunk;
    // The output buffer is reused on each pass, while next_in and avail_in carry over so that no
    // input is fed twice.
    do {
      std::uint8_t* next_out = buf;
      std::size_t avail_out = kWindow;
      r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
      out.append(reinterpret_cast<char*>(buf), kWindow - avail_out);
    } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // Counts only the bytes the decoder consumed, which is how leftovers after the end of the
    // stream are noticed.
    in_off += chunk - avail_in;
    if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT || in_off >= size) break;
  }
  // Trailing bytes after a complete stream make it invalid as well.
  bool ok = r == BROTLI_DECODER_RESULT_SUCCESS && in_off == size;
  BrotliDecoderDestroyInstance(st);
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::string> AssetSet::get(std::string_view key) const {
  auto it = files.find(key);
  if (it == files.end()) return std::nullopt;
  return brotli_decompress(it->second.data, it->second.size);
}

// Hashes shared by all pages come first, then those of this page; a page without its own entry
// gets just the shared ones.
std::vector<config::HashSource> AssetSet::hashes_for(std::string_view key) const {
  std::vector<config::HashSource> out = script_hashes;
  auto it = page_hashes.find(key);
  if (it != page_hashes.end()) out.insert(out.end(), it->second.begin(), it->second.end());
  return out;
}

namespace {

// Replaces each maximal invalid UTF-8 sequence with U+FFFD.
std::string utf8_lossy(const std::string& in) {
  static const char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  std::size_t i = 0, n = in.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
  while (i < n) {
    unsigned char c = byte(i);
    std::size_t len = 0;
    // Bounds for the second byte only. The special leads narrow them to reject overlong forms (E0,
    // F0), surrogates (ED) and values above U+10FFFF (F4).
    unsigned lo = 0x80, hi = 0xBF;
    if (c < 0x80)
      len = 1;
    else if (c >= 0xC2 && c <= 0xDF)
      len = 2;
    else if (c == 0xE0) {
      len = 3;
      lo = 0xA0;
    } else if (c >= 0xE1 && c <= 0xEC)
      len = 3;
    else if (c == 0xED) {
      len = 3;
      hi = 0x9F;
    } else if (c >= 0xEE && c <= 0xEF)
      len = 3;
    else if (c == 0xF0) {
      len = 4;
      lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3)
      len = 4;
    else if (c == 0xF4) {
      len = 4;
      hi = 0x8F;
    }
    // A stray continuation byte or impossible lead costs one replacement and one byte.
    if (len == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t k = 1;
    for (; k < len; ++k) {
      if (i + k >= n) break;
      unsigned char d = byte(i + k);
      unsigned l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      if (d < l || d > h) break;
    }
    if (k == len) {
      out.append(in, i, len);
      i += len;
    } else {
      out += kReplacement;
      // Skips only the bytes that fitted, so the offending one is read again as a possible lead.
      // E2 82 41 gives one U+FFFD, then "A". k is at least 1, so the loop always advances.
      i += k;
    }
  }
  return out;
}

// Decodes once, so "%2541" becomes "%41", and leaves malformed or cut-off escapes as they are.
// UTF-8 repair waits until all bytes are joined, because a character such as "%C3%A9" spans
// several escapes.
std::string percent_decode(std::string_view s) {
  std::string raw;
  raw.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int h = vault::encoding::hex_digit(s[i + 1]), l = vault::encoding::hex_digit(s[i + 2]);
      if (h >= 0 && l >= 0) {
        raw.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    raw.push_back(s[i]);
  }
  return utf8_lossy(raw);
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string request_key(std::string_view path) {
  // One trailing slash goes before decoding, so an encoded "%2F" at the end survives. "/" becomes
  // "/index.html" and "/docs/" becomes "/docs".
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string p = percent_decode(path);
  if (p.empty())
    p = "index.html";
  else if (p.front() == '/')
    p.erase(0, 1);
  return "/" + p;
}

// Compares whole suffixes, case-sensitively, so "a.json" does not match ".js".
std::string_view mime_for(std::string_view key) {
  struct M {
    std::string_view ext, mime;
  };
  static constexpr M kTypes[] = {
      {".html", "text/html"}, {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},   {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},  {".ico", "image/x-icon"},      {".webp", "image/webp"},
      {".txt", "text/plain"}, {".map", "application/json"},  {".wasm", "application/wasm"},
  };
  for (const auto& t : kTypes)
    if (ends_with(key, t.ext)) return t.mime;
  return "application/octet-stream";
}

std::optional<AssetResponse> serve_asset(const AssetSet& set, std::string_view path, std::string_view policy,
                                         config::NonceSource nonce) {
  std::string key = request_key(path);
  // "/about" tries "/about", "/about.html", "/about/index.html", then the root page. An unknown
  // path therefore gets the root page, and nullopt is left for when that cannot be read either.
  const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};
  for (const auto& k : candidates) {
    auto body = set.get(k);
    // A file that fails to decompress is treated like a missing one, and the next candidate is
    // tried.
    if (!body) continue;
    // The type follows the key that matched, not the requested path, so "/about" served from
    // "/about.html" is text/html.
    AssetResponse r{k, std::move(*body), std::string(mime_for(k)), std::nullopt};
    if (ends_with(k, ".html")) {
      // Body and header must come from the same call, since the policy step returns them as a
      // pair; other file types keep an empty csp.
      auto ph = config::policy_header(policy, r.body, set.hashes_for(k), nonce);
      r.body = std::move(ph.html);
      r.csp = std::move(ph.header);
    }
    return r;
  }
  return std::nullopt;
}

}  // namespace morv
