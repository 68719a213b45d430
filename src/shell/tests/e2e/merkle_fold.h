// An independent reading of a held blob's Merkle tree, for checking what the
// program relays: SHA-256 from OpenSSL directly, the blob in 1,024-byte
// chunks, leaves tagged 0x00, nodes tagged 0x01 over the two children's hex
// texts joined by "|", an unpaired last node carried up unchanged.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace e2e::merkle {

inline std::string sha256_hex_tagged(std::uint8_t tag, std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  EVP_DigestUpdate(ctx, &tag, 1);
  EVP_DigestUpdate(ctx, bytes.data(), bytes.size());
  EVP_DigestFinal_ex(ctx, digest, &len);
  EVP_MD_CTX_free(ctx);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

inline std::string node(const std::string& left, const std::string& right) {
  return sha256_hex_tagged(0x01, left + "|" + right);
}

// The chunk of 1,024 bytes (the last one shorter) at `index`.
inline std::string_view chunk(std::string_view blob, std::size_t index) { return blob.substr(index * 1024, 1024); }

inline std::vector<std::string> leaves(std::string_view blob) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i * 1024 < blob.size(); ++i) out.push_back(sha256_hex_tagged(0x00, chunk(blob, i)));
  return out;
}

inline std::string root(std::vector<std::string> level) {
  while (level.size() > 1) {
    std::vector<std::string> next;
    for (std::size_t j = 0; j + 1 < level.size(); j += 2) next.push_back(node(level[j], level[j + 1]));
    if (level.size() % 2 == 1) next.push_back(level.back());
    level = std::move(next);
  }
  return level.empty() ? std::string() : level[0];
}

// The root a path of {"Direction", "SiblingHash"} steps leads to from `leaf`;
// empty on a step it cannot read.
inline std::string fold(std::string current, const nlohmann::json& path) {
  for (const auto& step : path) {
    const std::string sibling = step.value("SiblingHash", "");
    const std::string direction = step.value("Direction", "");
    if (direction == "right")
      current = node(current, sibling);
    else if (direction == "left")
      current = node(sibling, current);
    else
      return {};
  }
  return current;
}

// Standard Base64 with padding; empty on anything else.
inline std::string base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return {};
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  std::size_t pad = 0;
  if (!text.empty() && text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

}  // namespace e2e::merkle
