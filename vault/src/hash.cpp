// SHA-2, RIPEMD-160, HMAC and PBKDF2 through OpenSSL's EVP layer.
#include "vault/hash.h"

#include "vault/encoding.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <cstdlib>
#include <mutex>

namespace vault {
namespace {

// A failing digest call ends the process, so the hash and HMAC functions need no status and no
// caller goes on with a half-written result. Only the PBKDF2 wrapper below reports failure to its
// caller.
[[noreturn]] void digest_unavailable() { std::abort(); }

// Hashes the parts in order as one message, so {a, b} gives the digest of a followed by b without
// a joined copy. `out` must have room for the whole digest of `md`, such as 32 bytes for SHA-256.
void digest(const EVP_MD* md, std::initializer_list<ByteView> parts, std::uint8_t* out) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr || EVP_DigestInit_ex(ctx, md, nullptr) != 1) digest_unavailable();
  for (ByteView p : parts) {
    // An empty part adds nothing to the message and may carry a null pointer, so it is skipped.
    if (!p.empty() && EVP_DigestUpdate(ctx, p.data(), p.size()) != 1) digest_unavailable();
  }
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx, out, &len) != 1) digest_unavailable();
  EVP_MD_CTX_free(ctx);  // cleanses the internal state
}

// RIPEMD-160 moved to the legacy provider in OpenSSL 3.0 (and back into the
// default one in 3.0.7). Fetch it from the default context when possible, else
// from a private context with the legacy provider loaded, so the process-wide
// provider set is never changed.
const EVP_MD* ripemd160_md() {
  // A static local is initialised once even when threads race here; later calls return the same
  // pointer without another fetch.
  static const EVP_MD* md = [] {
    EVP_MD* m = EVP_MD_fetch(nullptr, "RIPEMD160", nullptr);
    if (m != nullptr) return m;
    OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
    if (ctx == nullptr) digest_unavailable();
    if (OSSL_PROVIDER_load(ctx, "legacy") == nullptr) digest_unavailable();
    // Loading a provider by name turns off the automatic loading of the default one in that
    // context, so it is loaded by name too.
    OSSL_PROVIDER_load(ctx, "default");
    m = EVP_MD_fetch(ctx, "RIPEMD160", nullptr);
    if (m == nullptr) digest_unavailable();
    return m;  // kept for the life of the process, with its context
  }();
  return md;
}

void hmac(const EVP_MD* md, ByteView key, ByteView data, std::uint8_t* out) {
  // An empty view may hold a null pointer, so the address of this byte is passed in its place. The
  // length stays 0, so the byte is never read.
  static const std::uint8_t empty = 0;
  unsigned int len = 0;
  if (HMAC(md, key.empty() ? &empty : key.data(), static_cast<int>(key.size()), data.empty() ? &empty : data.data(),
           data.size(), out, &len) == nullptr) {
    digest_unavailable();
  }
}

}  // namespace

Digest32 sha256(ByteView in) {
  Digest32 out{};
  digest(EVP_sha256(), {in}, out.data());
  return out;
}

void sha256_into(ByteView a, ByteView b, std::uint8_t* out) { digest(EVP_sha256(), {a, b}, out); }

Sha256Stream::Sha256Stream() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr) != 1)
    digest_unavailable();
}

// Copies the running state, so a shared prefix is hashed once: after update("ab"), a copy given
// "c" finishes as the digest of "abc" while the original can take other bytes.
Sha256Stream::Sha256Stream(const Sha256Stream& other) : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr ||
      EVP_MD_CTX_copy_ex(static_cast<EVP_MD_CTX*>(ctx_), static_cast<const EVP_MD_CTX*>(other.ctx_)) != 1)
    digest_unavailable();
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha256Stream::update(ByteView part) {
  if (!part.empty() && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), part.data(), part.size()) != 1)
    digest_unavailable();
}

// Finalising ends the context, so no update or second finish may follow. Copy the stream first to
// keep going.
Digest32 Sha256Stream::finish() {
  Digest32 out{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out.data(), &len) != 1 || len != out.size())
    digest_unavailable();
  return out;
}

Digest64 sha512(ByteView in) {
  Digest64 out{};
  digest(EVP_sha512(), {in}, out.data());
  return out;
}

Digest20 ripemd160(ByteView in) {
  Digest20 out{};
  digest(ripemd160_md(), {in}, out.data());
  return out;
}

Digest20 hash160(ByteView in) {
  Digest32 h = sha256(in);
  return ripemd160(h);
}

void hmac_sha256(ByteView key, ByteView data, std::uint8_t* out) { hmac(EVP_sha256(), key, data, out); }

void hmac_sha512(ByteView key, ByteView data, std::uint8_t* out) { hmac(EVP_sha512(), key, data, out); }

bool pbkdf2_hmac_sha512(ByteView password, ByteView salt, std::uint32_t iterations, std::uint8_t* out,
                        std::size_t out_len) {
  // The count is passed on as an int, which ends at 0x7fffffff; zero rounds would derive nothing.
  if (iterations == 0 || iterations > 0x7fffffffU) return false;
  return PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()),
                           salt.data(), static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha512(),
                           static_cast<int>(out_len), out) == 1;
}

std::string to_hex(ByteView in) { return encoding::hex_encode(in); }

}  // namespace vault
