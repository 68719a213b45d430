// Keccak-256 as Ethereum uses it: the original Keccak padding (0x01 ... 0x80),
// not the 0x06 domain byte of the standardised SHA3-256.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "vault/hash.h"

namespace vault {

// Incremental Keccak-256. update() any number of times, then finish() once.
class Keccak256 {
 public:
  Keccak256() noexcept;
  ~Keccak256();
  Keccak256(const Keccak256&) = delete;
  Keccak256& operator=(const Keccak256&) = delete;

  // Absorbs `in`.
  void update(ByteView in) noexcept;
  // Returns the digest; the object must not be used afterwards.
  Digest32 finish() noexcept;

 private:
  static constexpr std::size_t kRate = 136;
  std::uint64_t state_[25];
  std::uint8_t buf_[kRate];
  std::size_t buf_len_ = 0;
};

// Keccak-256 of `in`; cannot fail.
Digest32 keccak256(ByteView in) noexcept;

}  // namespace vault
