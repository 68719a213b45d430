// Ethereum account keys and EIP-55 addresses.
#include <secp256k1.h>

#include <cstring>

#include "evm/eip1559.h"
#include "vault/bip32.h"
#include "vault/evm.h"
#include "vault/keccak.h"

namespace vault {
namespace detail {
VaultResult<SecretArray<32>> account_key_bytes(ByteView secret, std::uint32_t index, std::string_view head,
                                               std::string_view tail);
}  // namespace detail

namespace evm {

VaultResult<SecretArray<32>> eth_secret_from_seed(ByteView secret, std::uint32_t index) {
  // The index fills the gap between the two path pieces, and the quote that opens the tail makes
  // it hardened: account 3 is m/44'/60'/3'/0/0.
  VaultResult<SecretArray<32>> bytes = detail::account_key_bytes(secret, index, "m/44'/60'/", "'/0/0");
  if (!bytes) return fail(bytes.error());
  // A scalar must lie between 1 and n - 1, so 32 zero bytes are refused here.
  if (secp256k1_ec_seckey_verify(detail::secp256k1_ctx(), bytes->data()) != 1) {
    return fail(VaultError(VaultError::Kind::KeyDerivation));
  }
  return bytes;
}

VaultResult<SigningKey> eth_signing_key_from_seed(ByteView secret, std::uint32_t index) {
  VaultResult<SecretArray<32>> bytes = eth_secret_from_seed(secret, index);
  if (!bytes) return fail(bytes.error());
  std::optional<SigningKey> key = SigningKey::from_bytes(bytes->data());
  if (!key) return fail(VaultError(VaultError::Kind::KeyDerivation));
  return std::move(*key);
}

EthAddressBytes eth_address_bytes(const UncompressedPublicKey& public_key) {
  // Skips the leading format byte of the uncompressed key, leaving the 64 bytes of x and y.
  Digest32 h = keccak256({public_key.data() + 1, 64});
  EthAddressBytes out{};
  // The address is the last 20 of the 32 hash bytes, hence the offset of 12.
  std::memcpy(out.data(), h.data() + 12, 20);
  return out;
}

std::string to_checksum_address(const EthAddressBytes& address) {
  std::string lower = to_hex(address);
  // EIP-55 hashes the lowercase hex text without 0x, not the 20 address bytes.
  Digest32 h = keccak256(bytes_of(lower));
  std::string out = "0x";
  for (std::size_t k = 0; k < lower.size(); ++k) {
    char c = lower[k];
    // Character k is paired with hash nibble k, high nibble first. A first hash byte of 0x83
    // raises a letter at position 0 (8) and leaves one at position 1 (3) lowercase; digits stay as
    // they are.
    int nibble = (k % 2 == 0) ? (h[k / 2] >> 4) : (h[k / 2] & 15);
    if (c >= 'a' && c <= 'f' && nibble >= 8) c = static_cast<char>(c - 'a' + 'A');
    out.push_back(c);
  }
  return out;
}

VaultResult<std::string> eth_address_from_seed(ByteView secret, std::uint32_t index) {
  VaultResult<SigningKey> key = eth_signing_key_from_seed(secret, index);
  if (!key) return fail(key.error());
  return to_checksum_address(eth_address_bytes(key->public_key_uncompressed()));
}

}  // namespace evm
}  // namespace vault
