// An independent model of the blob tree for tests: its own SHA-256 calls and
// hex, levels built one by one from hex texts exactly as described (pairs from
// the left, an odd last hash carried), and the verifier's fold of a path.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace reference_tree {

inline std::string sha256_hex(std::string_view data) {
  unsigned char md[32];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : md) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

inline std::string leaf(std::string_view chunk) { return sha256_hex(std::string(1, '\0') + std::string(chunk)); }
inline std::string node(const std::string& l, const std::string& r) { return sha256_hex("\x01" + l + "|" + r); }

template <class Bytes>
std::vector<std::string> leaves(const Bytes& blob) {
  const std::string s(blob.begin(), blob.end());
  std::vector<std::string> out;
  for (std::size_t at = 0; at < s.size(); at += 1024) out.push_back(leaf(s.substr(at, 1024)));
  return out;
}

struct Step {
  std::string direction, sibling;
};

inline std::string root_and_path(std::vector<std::string> level, std::size_t pos, std::vector<Step>& path) {
  while (level.size() > 1) {
    std::vector<std::string> next;
    for (std::size_t j = 0; j + 1 < level.size(); j += 2) {
      if (pos == j) path.push_back({"right", level[j + 1]});
      if (pos == j + 1) path.push_back({"left", level[j]});
      next.push_back(node(level[j], level[j + 1]));
    }
    if (level.size() % 2 == 1) next.push_back(level.back());
    pos /= 2;
    level = std::move(next);
  }
  return level[0];
}

// The root a path leads to from `leaf_hash`; "" for an unknown direction.
inline std::string fold(std::string current, const std::vector<Step>& path) {
  for (const Step& s : path) {
    if (s.direction == "right")
      current = node(current, s.sibling);
    else if (s.direction == "left")
      current = node(s.sibling, current);
    else
      return "";
  }
  return current;
}

// SHA-256 hex of the items joined by "|".
inline std::string digest(std::initializer_list<std::string> items) {
  std::string line;
  bool first = true;
  for (const auto& i : items) {
    if (!first) line += '|';
    first = false;
    line += i;
  }
  return sha256_hex(line);
}

}  // namespace reference_tree
