// Message signatures with the active account's secp256k1 key, and the
// Ed25519 streaming requester key derived from the whole vault secret.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vault/errors.h"
#include "vault/hash.h"
#include "vault/keys.h"
#include "vault/secret.h"

namespace vault {

// A signed message: r || s (low S) over SHA-256 of the message, and the
// compressed public key of the signer.
struct MessageSignature {
  std::array<std::uint8_t, 64> signature{};
  CompressedPublicKey public_key{};
};

// SHA-256 of `message` signed with `key` (RFC 6979 nonce, low S); TxBuild when
// the signature cannot be produced.
VaultResult<MessageSignature> sign_message_with(const SigningKey& key, ByteView message);

// True when `signature` (r || s, low S) verifies for SHA-256 of `message` under
// the compressed `public_key`.
bool verify_message(const MessageSignature& signature, ByteView message);

// An Ed25519 key (RFC 8032): the 32-byte seed and its public key. The seed is
// wiped on release; OpenSSL wipes its expanded copy when its key object is
// freed after each use. Move only.
class Ed25519SigningKey {
 public:
  // Key of a 32-byte seed; aborts only if OpenSSL lacks Ed25519 altogether.
  static Ed25519SigningKey from_seed(const std::uint8_t* seed);

  Ed25519SigningKey(Ed25519SigningKey&&) noexcept = default;
  Ed25519SigningKey& operator=(Ed25519SigningKey&&) noexcept = default;
  Ed25519SigningKey(const Ed25519SigningKey&) = delete;
  Ed25519SigningKey& operator=(const Ed25519SigningKey&) = delete;

  const SecretArray<32>& seed() const noexcept { return seed_; }
  const std::array<std::uint8_t, 32>& public_key() const noexcept { return public_; }
  // The 64-byte signature of `message`; none when OpenSSL fails.
  std::optional<std::array<std::uint8_t, 64>> sign(ByteView message) const;

 private:
  Ed25519SigningKey() = default;
  SecretArray<32> seed_;
  std::array<std::uint8_t, 32> public_{};
};

// The fixed label hashed in front of the vault secret for the streaming
// requester key. Never change it: every vault's requester key depends on it.
inline constexpr std::string_view kStreamingRequesterKeyLabel = "morv.stream.requester-key.ed25519.v1";
static_assert(kStreamingRequesterKeyLabel.size() == 36);

// The streaming requester key of a vault secret: Ed25519 seed =
// SHA-256(label || secret). Cannot fail.
Ed25519SigningKey streaming_key_from_secret(ByteView secret);

// True when `signature` is a valid Ed25519 signature of `message` under `public_key`.
bool ed25519_verify(const std::array<std::uint8_t, 32>& public_key, ByteView message,
                    const std::array<std::uint8_t, 64>& signature);

}  // namespace vault
