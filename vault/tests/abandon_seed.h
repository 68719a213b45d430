// The widely published test phrase "abandon ... about" and its BIP-39 seed
// (empty passphrase), shared by the key and signing tests.
#pragma once

#include <cstdlib>

#include "vault/bip39.h"
#include "vault/secret.h"

namespace vault::testing {

inline constexpr const char* kAbandonPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// The phrase's 64-byte seed; aborts if the phrase does not parse.
inline SecretBytes abandon_seed() {
  auto seed = bip39::seed_from_phrase(kAbandonPhrase, "");
  if (!seed) std::abort();
  return SecretBytes(seed->data(), 64);
}

}  // namespace vault::testing
