// Account keys, Cosmos account ids and bech32 addresses.
//
// The vault secret is a 64-byte BIP-39 seed or a 32-byte imported secp256k1
// key; its length alone tells them apart. A seed derives account i at
// m/44'/118'/i'/0/0 (Cosmos) and m/44'/60'/i'/0/0 (Ethereum, see evm.h); an
// imported key is account 0 only, the same key for both chain families.
// Nothing is cached: every call derives again and wipes what it made.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/errors.h"
#include "vault/hash.h"
#include "vault/secret.h"

namespace vault {

// The core chain's bech32 prefix.
inline constexpr std::string_view kCorePrefix = "morv";

using AccountId = std::array<std::uint8_t, 20>;
using CompressedPublicKey = std::array<std::uint8_t, 33>;
using UncompressedPublicKey = std::array<std::uint8_t, 65>;

// ECDSA signature over secp256k1: r || s (32 bytes each, big-endian) with s in
// the lower half of the group order, and the recovery id (0 to 3) of that form.
struct EcdsaSignature {
  std::array<std::uint8_t, 64> compact{};
  int recovery_id = 0;
};

// A secp256k1 private key with its public point. Its scalar is wiped when the
// key is released. Move only.
class SigningKey {
 public:
  // Key of the 32 big-endian bytes at `bytes`; none when the scalar is zero or
  // not below the group order.
  static std::optional<SigningKey> from_bytes(const std::uint8_t* bytes);

  SigningKey(SigningKey&&) noexcept = default;
  SigningKey& operator=(SigningKey&&) noexcept = default;
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  // The private scalar, 32 big-endian bytes.
  const SecretArray<32>& secret() const noexcept { return secret_; }
  // SEC1 compressed public key (0x02/0x03, X).
  CompressedPublicKey public_key() const noexcept;
  // SEC1 uncompressed public key (0x04, X, Y).
  const UncompressedPublicKey& public_key_uncompressed() const noexcept { return public_; }

  // Signs a 32-byte digest as it stands (no further hashing) with an RFC 6979
  // nonce (HMAC-SHA-256, no extra data) and low S. None when signing fails.
  std::optional<EcdsaSignature> sign_digest(const Digest32& digest) const;

 private:
  SigningKey() = default;
  SecretArray<32> secret_;
  UncompressedPublicKey public_{};
};

// RIPEMD-160 of SHA-256 of a compressed public key.
AccountId account_id_from_public_key(const CompressedPublicKey& public_key);

// The 32-byte private key of account `index` on the Cosmos path, or the
// imported key itself for index 0 (not checked for validity here).
// Fails with KeyDerivation for another index on an imported key, an index of
// 2^31 or more, a seed of a length BIP-32 refuses, or a failing step.
VaultResult<SecretArray<32>> secret_bytes_for_index(ByteView secret, std::uint32_t index);

// Signing key of account `index` on the Cosmos path; KeyDerivation as above or
// when the bytes are not a valid private key.
VaultResult<SigningKey> signing_key_from_seed(ByteView secret, std::uint32_t index);

// 20-byte Cosmos account id of account `index`; KeyDerivation as above.
VaultResult<AccountId> account_id_bytes_from_seed(ByteView secret, std::uint32_t index);

// Bech32 text of `id` under `prefix`; AddressEncoding when the prefix is not
// only a to z and 0 to 9 (upper case is refused) or the id is empty or over
// 255 bytes.
VaultResult<std::string> address_from_id_bytes(ByteView id, std::string_view prefix);

// The data bytes (1 to 255) of a bech32 text of any prefix, surrounding white
// space ignored; AddressEncoding when the text does not decode.
VaultResult<std::vector<std::uint8_t>> account_id_from_bech32(std::string_view text);

// Overloads for the vault's secret buffer.
inline ByteView secret_view(const SecretBytes& s) noexcept { return {s.data(), s.size()}; }
inline VaultResult<SecretArray<32>> secret_bytes_for_index(const SecretBytes& secret, std::uint32_t index) {
  return secret_bytes_for_index(secret_view(secret), index);
}
inline VaultResult<SigningKey> signing_key_from_seed(const SecretBytes& secret, std::uint32_t index) {
  return signing_key_from_seed(secret_view(secret), index);
}
inline VaultResult<AccountId> account_id_bytes_from_seed(const SecretBytes& secret, std::uint32_t index) {
  return account_id_bytes_from_seed(secret_view(secret), index);
}

}  // namespace vault
