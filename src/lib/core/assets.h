// The embedded interface: every file of ui/dist stored as one Brotli stream,
// the hash list of its scripts, and the rules by which a page request finds
// its file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/core/config.h"

namespace morv {

struct StoredAsset {
  const std::uint8_t* data;
  std::size_t size;
};

struct AssetSet {
  std::map<std::string, StoredAsset, std::less<>> files;  // key -> Brotli stream
  std::vector<config::HashSource> script_hashes;          // one per ".js" key
  std::map<std::string, std::vector<config::HashSource>, std::less<>> page_hashes;

  // Decompressed bytes of `key`, or nullopt when absent or undecodable.
  std::optional<std::string> get(std::string_view key) const;
  // The global hash list followed by the page's own list.
  std::vector<config::HashSource> hashes_for(std::string_view key) const;
};

// The set compiled into this executable (generated from ui/dist at build time).
AssetSet build_embedded_asset_set();

// Decompresses one complete Brotli stream; nullopt when it is not one.
std::optional<std::string> brotli_decompress(const std::uint8_t* data, std::size_t size);

// Request path -> the key it asks for before fallbacks: one trailing "/"
// removed, percent-decoded as UTF-8 (invalid sequences replaced), empty ->
// "index.html", one leading "/" removed, then "/" put in front.
std::string request_key(std::string_view path);

struct AssetResponse {
  std::string key;  // the key that answered
  std::string body;
  std::string mime;
  std::optional<std::string> csp;  // only for ".html" keys
};

// Answers a request of the web view for a file of the interface, with the
// fallbacks path + ".html", path + "/index.html" and "/index.html". nullopt is
// the not-found outcome.
std::optional<AssetResponse> serve_asset(const AssetSet& set, std::string_view path, std::string_view policy,
                                         config::NonceSource nonce = config::random_nonce);

// MIME type from the file name's extension.
std::string_view mime_for(std::string_view key);

}  // namespace morv
