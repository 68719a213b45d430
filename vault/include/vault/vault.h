// The unlocked wallet: the one value holding the decrypted secret in memory.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "vault/secret.h"

namespace vault {

// Made only by unlock; owned by one holder at a time; never copied, never
// written anywhere. Releasing it wipes the secret and the root key.
class Vault {
 public:
  Vault() = default;
  Vault(SecretBytes secret, std::uint32_t active_index,
        std::optional<std::array<std::uint8_t, 32>> vault_generation,
        std::optional<SecretArray<32>> streaming_root_key)
      : secret(std::move(secret)),
        active_index(active_index),
        vault_generation(vault_generation),
        streaming_root_key(std::move(streaming_root_key)) {}
  Vault(Vault&&) noexcept = default;
  Vault& operator=(Vault&&) noexcept = default;
  Vault(const Vault&) = delete;
  Vault& operator=(const Vault&) = delete;

  // 64-byte BIP-39 seed, or a 32-byte imported secp256k1 private key.
  SecretBytes secret;
  std::uint32_t active_index = 0;
  std::optional<std::array<std::uint8_t, 32>> vault_generation;
  std::optional<SecretArray<32>> streaming_root_key;

  // True when the secret is an imported private key (told by length alone).
  bool is_private_key() const noexcept { return secret.size() == 32; }
};

}  // namespace vault
