// Account keys on the Cosmos path, account ids and bech32 conversion.
#include "vault/keys.h"

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <cstring>

#include "vault/bech32.h"
#include "vault/bip32.h"

namespace vault {
namespace {

Failure<VaultError> key_derivation() { return fail(VaultError(VaultError::Kind::KeyDerivation)); }
Failure<VaultError> address_encoding() { return fail(VaultError(VaultError::Kind::AddressEncoding)); }

}  // namespace

namespace detail {

// Private key of account `index` along "<head><index><tail>"; shared with the
// Ethereum path in evm/keys.cpp.
VaultResult<SecretArray<32>> account_key_bytes(ByteView secret, std::uint32_t index, std::string_view head,
                                               std::string_view tail) {
  // A secret of 32 bytes is taken as the private key itself. It has no derivation tree, so only
  // account 0 exists. Any other length goes to the path derivation below. The key's range is not
  // checked here; SigningKey::from_bytes does that.
  if (secret.size() == 32) {
    if (index != 0) return key_derivation();
    SecretArray<32> out;
    std::memcpy(out.data(), secret.data(), 32);
    return out;
  }
  std::string path;
  // Ten digits hold the largest 32-bit index, 4294967295.
  path.reserve(head.size() + 10 + tail.size());
  path.append(head).append(std::to_string(index)).append(tail);
  std::optional<bip32::ExtendedKey> k = bip32::derive_path(secret, path);
  if (!k) return key_derivation();
  return k->key;
}

}  // namespace detail

std::optional<SigningKey> SigningKey::from_bytes(const std::uint8_t* bytes) {
  const secp256k1_context* ctx = detail::secp256k1_ctx();
  // Refuses zero and values from the group order up, so a key made here holds a valid scalar, as
  // signing requires. `bytes` must point at 32 readable bytes.
  if (secp256k1_ec_seckey_verify(ctx, bytes) != 1) return std::nullopt;
  SigningKey k;
  std::memcpy(k.secret_.data(), bytes, 32);
  secp256k1_pubkey pub;
  if (secp256k1_ec_pubkey_create(ctx, &pub, k.secret_.data()) != 1) return std::nullopt;
  std::size_t len = k.public_.size();
  // The uncompressed form is the byte 0x04, then 32 bytes of X and 32 of Y; public_key() relies on
  // this layout.
  secp256k1_ec_pubkey_serialize(ctx, k.public_.data(), &len, &pub, SECP256K1_EC_UNCOMPRESSED);
  return k;
}

CompressedPublicKey SigningKey::public_key() const noexcept {
  CompressedPublicKey out{};
  // Compresses without curve arithmetic: byte 64 is the last of Y, so its low bit tells odd (0x03)
  // from even (0x02), and X is copied as it stands.
  out[0] = (public_[64] & 1) ? 0x03 : 0x02;
  std::memcpy(out.data() + 1, public_.data() + 1, 32);
  return out;
}

namespace detail {

// Signs `digest` with the valid scalar at `key` (32 bytes); shared with the
// EIP-1559 signer, which needs no public key.
std::optional<EcdsaSignature> sign_digest_with(const std::uint8_t* key, const Digest32& digest) {
  const secp256k1_context* ctx = secp256k1_ctx();
  secp256k1_ecdsa_recoverable_signature sig;
  // The default nonce function is RFC 6979 with HMAC-SHA-256; the library
  // always returns the low-S form and adjusts the recovery id to match.
  if (secp256k1_ecdsa_sign_recoverable(ctx, &sig, digest.data(), key, secp256k1_nonce_function_rfc6979, nullptr) != 1) {
    return std::nullopt;
  }
  EcdsaSignature out;
  // compact holds r in bytes 0 to 31 and s in bytes 32 to 63, both big-endian. The recovery id is
  // kept apart from them.
  if (secp256k1_ecdsa_recoverable_signature_serialize_compact(ctx, out.compact.data(), &out.recovery_id, &sig) != 1) {
    return std::nullopt;
  }
  return out;
}

}  // namespace detail

std::optional<EcdsaSignature> SigningKey::sign_digest(const Digest32& digest) const {
  return detail::sign_digest_with(secret_.data(), digest);
}

// The hash is taken over the 33-byte compressed form; the uncompressed form of the same key would
// give another id.
AccountId account_id_from_public_key(const CompressedPublicKey& public_key) { return hash160(public_key); }

VaultResult<SecretArray<32>> secret_bytes_for_index(ByteView secret, std::uint32_t index) {
  // Index 2 gives the path m/44'/118'/2'/0/0, so accounts differ in the hardened third level.
  return detail::account_key_bytes(secret, index, "m/44'/118'/", "'/0/0");
}

VaultResult<SigningKey> signing_key_from_seed(ByteView secret, std::uint32_t index) {
  VaultResult<SecretArray<32>> bytes = secret_bytes_for_index(secret, index);
  if (!bytes) return fail(bytes.error());
  // The range check on the raw bytes happens here, and a bad key is reported as the same
  // KeyDerivation error as a failed path.
  std::optional<SigningKey> key = SigningKey::from_bytes(bytes->data());
  if (!key) return key_derivation();
  return std::move(*key);
}

// Runs the whole chain from secret to private key, compressed public key and 20-byte id. The
// signing key lives only inside this call.
VaultResult<AccountId> account_id_bytes_from_seed(ByteView secret, std::uint32_t index) {
  VaultResult<SigningKey> key = signing_key_from_seed(secret, index);
  if (!key) return fail(key.error());
  return account_id_from_public_key(key->public_key());
}

// The prefix is not part of the id, so one id gives a different address text for each prefix.
VaultResult<std::string> address_from_id_bytes(ByteView id, std::string_view prefix) {
  std::optional<std::string> text = bech32::encode(prefix, id);
  if (!text) return address_encoding();
  return std::move(*text);
}

VaultResult<std::vector<std::uint8_t>> account_id_from_bech32(std::string_view text) {
  std::optional<bech32::Decoded> d = bech32::decode(text);
  if (!d) return address_encoding();
  // Only the data part is handed back. The decoded prefix is dropped, so a caller that cares about
  // it must look at the text itself.
  return std::move(d->data);
}

}  // namespace vault
