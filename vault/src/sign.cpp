// Message signing and the streaming requester key.
#include "vault/sign.h"

#include <openssl/evp.h>
#include <secp256k1.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "vault/bip32.h"

namespace vault {
namespace {

// Deleters for unique_ptr, so that OpenSSL handles are freed on early returns too.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

}  // namespace

// Signs the SHA-256 digest of the message. The public key travels with the signature, so
// verify_message needs only the message besides.
VaultResult<MessageSignature> sign_message_with(const SigningKey& key, ByteView message) {
  std::optional<EcdsaSignature> sig = key.sign_digest(sha256(message));
  if (!sig) return fail(VaultError(VaultError::Kind::TxBuild));
  MessageSignature out;
  out.signature = sig->compact;
  out.public_key = key.public_key();
  return out;
}

// True ties the message to the key carried inside `signature`; a caller who expects a certain
// signer must compare public_key as well.
bool verify_message(const MessageSignature& signature, ByteView message) {
  const secp256k1_context* ctx = detail::secp256k1_ctx();
  secp256k1_pubkey pub;
  if (secp256k1_ec_pubkey_parse(ctx, &pub, signature.public_key.data(), 33) != 1) return false;
  secp256k1_ecdsa_signature sig;
  // Parsing fails when r or s is not below the group order.
  if (secp256k1_ecdsa_signature_parse_compact(ctx, &sig, signature.signature.data()) != 1) {
    return false;
  }
  Digest32 z = sha256(message);
  // secp256k1_ecdsa_verify refuses high-S signatures, as wanted here.
  return secp256k1_ecdsa_verify(ctx, &sig, z.data(), &pub) == 1;
}

// Reads exactly 32 bytes at `seed` and has OpenSSL derive the public key from them. A failure
// aborts, since the return type cannot report one.
Ed25519SigningKey Ed25519SigningKey::from_seed(const std::uint8_t* seed) {
  Ed25519SigningKey k;
  std::memcpy(k.seed_.data(), seed, 32);
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, k.seed_.data(), 32));
  std::size_t len = k.public_.size();
  if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), k.public_.data(), &len) != 1 || len != 32) {
    std::abort();
  }
  return k;
}

std::optional<std::array<std::uint8_t, 64>> Ed25519SigningKey::sign(ByteView message) const {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed_.data(), 32));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return std::nullopt;
  // No digest is named: Ed25519 hashes the message itself, so it is signed in one call and not by
  // updates.
  if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return std::nullopt;
  }
  std::array<std::uint8_t, 64> sig{};
  std::size_t len = sig.size();
  // An empty view may have a null data(); this gives OpenSSL a valid pointer, with a length of 0.
  static const std::uint8_t empty = 0;
  if (EVP_DigestSign(ctx.get(), sig.data(), &len, message.empty() ? &empty : message.data(), message.size()) != 1 ||
      len != 64) {
    return std::nullopt;
  }
  return sig;
}

bool ed25519_verify(const std::array<std::uint8_t, 32>& public_key, ByteView message,
                    const std::array<std::uint8_t, 64>& signature) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), 32));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  static const std::uint8_t empty = 0;
  // A mismatch (0) and an error (negative) both come out as false.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.empty() ? &empty : message.data(),
                          message.size()) == 1;
}

// The seed is a SHA-256 digest over the label and the secret: the same secret gives the same key
// again, and another label would give another key.
Ed25519SigningKey streaming_key_from_secret(ByteView secret) {
  SecretArray<32> seed;
  sha256_into(bytes_of(kStreamingRequesterKeyLabel), secret, seed.data());
  return Ed25519SigningKey::from_seed(seed.data());
}

}  // namespace vault
