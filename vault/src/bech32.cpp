// Bech32 encoding and decoding over 5-bit groups.
#include "vault/bech32.h"

#include "vault/encoding.h"

#include <array>

namespace vault::bech32 {
namespace {

// A character's position is its 5-bit value, so 'q' is 0 and 'l' is 31. The digit 1 is absent,
// which leaves it free to act as the separator.
constexpr char kLower[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr char kUpper[] = "QPZRY9X8GF2TVDW0S3JN54KHCE6MUA7L";
constexpr std::size_t kChecksumLen = 6;
constexpr std::size_t kMaxPayload = 255;

// The generator terms of each value of the checksum's top five bits.
constexpr std::array<std::uint32_t, 32> generator_table() {
  constexpr std::uint32_t kGen[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
  std::array<std::uint32_t, 32> t{};
  for (std::uint32_t top = 0; top < 32; ++top) {
    for (int i = 0; i < 5; ++i) {
      // Entry 3, for instance, is kGen[0] ^ kGen[1]. One lookup then replaces five conditional
      // XORs per symbol.
      if ((top >> i) & 1) t[top] ^= kGen[i];
    }
  }
  return t;
}
constexpr std::array<std::uint32_t, 32> kGenerator = generator_table();

// One value into the running checksum (which starts at 1).
constexpr std::uint32_t polymod_step(std::uint32_t chk, std::uint8_t v) {
  // The checksum stays below 2^30: the mask keeps 25 bits before the shift by five, and each
  // generator fits in 30 bits. That keeps chk >> 25 at 31 or less, inside the table.
  return ((chk & 0x1ffffff) << 5) ^ v ^ kGenerator[chk >> 25];
}

std::uint32_t polymod(const std::vector<std::uint8_t>& values) {
  std::uint32_t chk = 1;
  for (std::uint8_t v : values) chk = polymod_step(chk, v);
  return chk;
}

// The high bits of each character come first, then a zero, then the low five bits: "bc" gives 3,
// 3, 0, 2, 3. encode feeds the same sequence straight into polymod_step, so the two must change
// together.
std::vector<std::uint8_t> expand_prefix(std::string_view prefix) {
  std::vector<std::uint8_t> out;
  out.reserve(prefix.size() * 2 + 1);
  for (char c : prefix) out.push_back(static_cast<std::uint8_t>(c) >> 5);
  out.push_back(0);
  for (char c : prefix) out.push_back(static_cast<std::uint8_t>(c) & 31);
  return out;
}

// Regroups bits; with `pad` a final partial group is zero-filled, without it
// a partial group must be under `from` bits and all zero.
bool convert_bits(const std::uint8_t* in, std::size_t n, int from, int to, bool pad, std::vector<std::uint8_t>& out) {
  // Bits already written out may be shifted off the top of acc without harm, since fewer than from
  // + to bits are ever still unread. Each input value must fit in `from` bits.
  std::uint32_t acc = 0;
  int bits = 0;
  const std::uint32_t maxv = (1U << to) - 1;
  for (std::size_t i = 0; i < n; ++i) {
    acc = (acc << from) | in[i];
    bits += from;
    while (bits >= to) {
      bits -= to;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & maxv));
    }
  }
  if (pad) {
    // The byte 0xff regrouped from 8 to 5 gives 31, and its three bits left over, 111, are shifted
    // up to 28.
    if (bits > 0) out.push_back(static_cast<std::uint8_t>((acc << (to - bits)) & maxv));
  } else if (bits >= from || ((acc << (to - bits)) & maxv) != 0) {
    // Three 5-bit groups make one byte with seven bits over, a whole spare group, so they are
    // refused. `out` may already hold bytes here and has to be dropped by the caller.
    return false;
  }
  return true;
}

// Value of each character in one alphabet, -1 for the others.
using ReverseAlphabet = std::array<std::int8_t, 256>;
constexpr ReverseAlphabet reverse(const char* alphabet) {
  ReverseAlphabet r{};
  // The array starts out as zeros, and 0 is the real value of 'q', so every entry must be set to
  // -1 first.
  for (auto& v : r) v = -1;
  for (int i = 0; i < 32; ++i) {
    r[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return r;
}
constexpr ReverseAlphabet kLowerValues = reverse(kLower);
constexpr ReverseAlphabet kUpperValues = reverse(kUpper);

}  // namespace

// Capitals are refused, so decode lowers the prefix before calling this. The digit 1 is allowed
// inside a prefix.
bool valid_prefix(std::string_view prefix) noexcept {
  if (prefix.empty()) return false;
  for (char c : prefix) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

std::optional<std::string> encode(std::string_view prefix, ByteView data) {
  if (!valid_prefix(prefix) || data.empty() || data.size() > kMaxPayload) return std::nullopt;
  std::vector<std::uint8_t> groups;
  // Rounds up to whole groups: 20 bytes need (160 + 4) / 5 = 32.
  groups.reserve((data.size() * 8 + 4) / 5);
  convert_bits(data.data(), data.size(), 8, 5, true, groups);
  // The checksum over the expanded prefix, the groups and six zeros, without
  // gathering them first.
  std::uint32_t chk = 1;
  for (char c : prefix) chk = polymod_step(chk, static_cast<std::uint8_t>(c) >> 5);
  chk = polymod_step(chk, 0);
  for (char c : prefix) chk = polymod_step(chk, static_cast<std::uint8_t>(c) & 31);
  for (std::uint8_t g : groups) chk = polymod_step(chk, g);
  for (std::size_t i = 0; i < kChecksumLen; ++i) chk = polymod_step(chk, 0);
  // This XOR makes polymod over the finished text come out as 1, the value decode tests for.
  const std::uint32_t mod = chk ^ 1;
  std::string out;
  out.reserve(prefix.size() + 1 + groups.size() + kChecksumLen);
  out.append(prefix);
  out.push_back('1');
  for (std::uint8_t g : groups) out.push_back(kLower[g]);
  // The first checksum character comes from bits 25 to 29 and the last from bits 0 to 4.
  for (std::size_t i = 0; i < kChecksumLen; ++i) out.push_back(kLower[(mod >> (5 * (5 - i))) & 31]);
  return out;
}

std::optional<Decoded> decode(std::string_view text) {
  text = encoding::trim_unicode_space(text);
  if (text.empty()) return std::nullopt;
  const ReverseAlphabet& alphabet = (text[0] >= 'A' && text[0] <= 'Z') ? kUpperValues : kLowerValues;
  // The last '1' is the separator, because a prefix may contain that digit but the data alphabet
  // cannot.
  std::size_t sep = text.rfind('1');
  if (sep == std::string_view::npos) return std::nullopt;
  std::string prefix;
  for (char c : text.substr(0, sep)) {
    prefix.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
  }
  std::string_view rest = text.substr(sep + 1);
  // The length test also keeps groups.size() - kChecksumLen below from wrapping around.
  if (!valid_prefix(prefix) || rest.size() < kChecksumLen) return std::nullopt;
  std::vector<std::uint8_t> groups;
  groups.reserve(rest.size());
  for (char c : rest) {
    const int v = alphabet[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    groups.push_back(static_cast<std::uint8_t>(v));
  }
  std::vector<std::uint8_t> values = expand_prefix(prefix);
  values.insert(values.end(), groups.begin(), groups.end());
  if (polymod(values) != 1) return std::nullopt;
  Decoded out;
  if (!convert_bits(groups.data(), groups.size() - kChecksumLen, 5, 8, false, out.data)) {
    return std::nullopt;
  }
  // A text with nothing but a checksum after the separator gets this far and is refused here,
  // matching encode, which takes no empty payload.
  if (out.data.empty() || out.data.size() > kMaxPayload) return std::nullopt;
  out.prefix = std::move(prefix);
  return out;
}

}  // namespace vault::bech32
