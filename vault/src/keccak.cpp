// Keccak-f[1600] sponge with rate 136 bytes and a 256-bit output.
#include "vault/keccak.h"

#include <algorithm>
#include <cstring>

#include "vault/secret.h"

namespace vault {
namespace {

constexpr std::uint64_t kRoundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL, 0x000000000000808bULL,
    0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL, 0x000000000000008aULL, 0x0000000000000088ULL,
    0x0000000080008009ULL, 0x000000008000000aULL, 0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL,
    0x8000000000008003ULL, 0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

// Rotation offsets and lane order of the combined rho and pi steps.
constexpr int kRho[24] = {1, 3, 6, 10, 15, 21, 28, 36, 45, 55, 2, 14, 27, 41, 56, 8, 25, 43, 62, 18, 39, 61, 20, 44};
// Entry i is the lane that receives the carried one. Starting from lane 1, lane 1 rotated by 1
// goes to lane 10, the old lane 10 rotated by 3 goes to lane 7, and so on until lane 1 is filled
// last. Lane 0 stays put.
constexpr int kPi[24] = {10, 7, 11, 17, 18, 3, 5, 16, 8, 21, 24, 4, 15, 23, 19, 13, 12, 2, 20, 14, 22, 9, 6, 1};

// n must lie in 1 to 63, since a shift by 64 is undefined; the offsets used here run from 1 to 62.
inline std::uint64_t rotl(std::uint64_t x, int n) { return (x << n) | (x >> (64 - n)); }

void keccak_f(std::uint64_t a[25]) {
  for (int round = 0; round < 24; ++round) {
    std::uint64_t c[5];
    // All five column parities are taken before any lane changes, as each column mixes in two
    // others.
    for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
    for (int x = 0; x < 5; ++x) {
      std::uint64_t d = c[(x + 4) % 5] ^ rotl(c[(x + 1) % 5], 1);
      for (int y = 0; y < 25; y += 5) a[y + x] ^= d;
    }
    std::uint64_t t = a[1];
    for (int i = 0; i < 24; ++i) {
      int j = kPi[i];
      std::uint64_t next = a[j];
      a[j] = rotl(t, kRho[i]);
      t = next;
    }
    for (int y = 0; y < 25; y += 5) {
      std::uint64_t row[5];
      // The row is copied first because each new lane needs the old values of its two neighbours.
      for (int x = 0; x < 5; ++x) row[x] = a[y + x];
      for (int x = 0; x < 5; ++x) a[y + x] = row[x] ^ (~row[(x + 1) % 5] & row[(x + 2) % 5]);
    }
    a[0] ^= kRoundConstants[round];
  }
}

inline std::uint64_t load_le(const std::uint8_t* p) {
  std::uint64_t v = 0;
  // Goes from the last byte down, so the first byte ends up lowest whatever the machine's byte
  // order.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

Keccak256::Keccak256() noexcept {
  std::memset(state_, 0, sizeof state_);
  std::memset(buf_, 0, sizeof buf_);
}

Keccak256::~Keccak256() {
  secure_wipe(state_, sizeof state_);
  secure_wipe(buf_, sizeof buf_);
}

void Keccak256::update(ByteView in) noexcept {
  std::size_t off = 0;
  while (off < in.size()) {
    // A full block is absorbed at once, so fewer than kRate bytes are buffered between calls,
    // which finish() relies on. 300 bytes into an empty buffer go as 136, 136 and 28, and the 28
    // stay.
    std::size_t take = std::min(kRate - buf_len_, in.size() - off);
    std::memcpy(buf_ + buf_len_, in.data() + off, take);
    buf_len_ += take;
    off += take;
    if (buf_len_ == kRate) {
      for (std::size_t i = 0; i < kRate / 8; ++i) state_[i] ^= load_le(buf_ + 8 * i);
      keccak_f(state_);
      buf_len_ = 0;
    }
  }
}

Digest32 Keccak256::finish() noexcept {
  std::memset(buf_ + buf_len_, 0, kRate - buf_len_);
  // This is the original Keccak padding; SHA3-256 uses 0x06 and gives other digests. With 135
  // bytes buffered both marks fall on the last byte and must combine to 0x81, hence the XOR.
  buf_[buf_len_] ^= 0x01;
  buf_[kRate - 1] ^= 0x80;
  for (std::size_t i = 0; i < kRate / 8; ++i) state_[i] ^= load_le(buf_ + 8 * i);
  keccak_f(state_);
  Digest32 out{};
  for (std::size_t i = 0; i < 32; ++i) out[i] = static_cast<std::uint8_t>(state_[i / 8] >> (8 * (i % 8)));
  // The sponge state is not cleared, so a new message needs a new object.
  buf_len_ = 0;
  return out;
}

Digest32 keccak256(ByteView in) noexcept {
  Keccak256 k;
  k.update(in);
  return k.finish();
}

}  // namespace vault
