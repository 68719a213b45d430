// Ethereum keys and addresses of the vault's accounts (m/44'/60'/i'/0/0, or
// the imported key for account 0).
#pragma once

#include <cstdint>
#include <string>

#include "vault/errors.h"
#include "vault/keys.h"

namespace vault::evm {

using EthAddressBytes = std::array<std::uint8_t, 20>;

// Signing key of account `index` on the Ethereum path, or the imported key for
// index 0. KeyDerivation for another index on an imported key, an index of
// 2^31 or more, a seed BIP-32 refuses, a failing step, or an invalid scalar.
VaultResult<SigningKey> eth_signing_key_from_seed(ByteView secret, std::uint32_t index);

// EIP-55 address ("0x" and 40 mixed-case hex digits) of account `index`;
// fails as eth_signing_key_from_seed.
VaultResult<std::string> eth_address_from_seed(ByteView secret, std::uint32_t index);

// Last 20 bytes of Keccak-256 of X || Y of an uncompressed public key.
EthAddressBytes eth_address_bytes(const UncompressedPublicKey& public_key);

// EIP-55 text of 20 address bytes; cannot fail.
std::string to_checksum_address(const EthAddressBytes& address);

inline VaultResult<SigningKey> eth_signing_key_from_seed(const SecretBytes& secret, std::uint32_t index) {
  return eth_signing_key_from_seed(secret_view(secret), index);
}
inline VaultResult<std::string> eth_address_from_seed(const SecretBytes& secret, std::uint32_t index) {
  return eth_address_from_seed(secret_view(secret), index);
}

}  // namespace vault::evm
