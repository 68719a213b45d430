// The two wallets the signing benchmarks sign from: the seed of the
// "abandon ... about" phrase and a fixed imported key.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vault/bip39.h"
#include "vault/secret.h"

namespace bench {

inline vault::SecretBytes seed_secret() {
  auto seed = vault::bip39::seed_from_phrase(
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
      "about",
      "");
  return vault::SecretBytes(seed->data(), 64);
}

inline vault::SecretBytes key_secret() {
  vault::SecretBytes key(32);
  for (std::size_t i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(0x40 + i);
  return key;
}

}  // namespace bench
