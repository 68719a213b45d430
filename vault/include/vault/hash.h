// Digests, MACs and PBKDF2 of the custody library, on OpenSSL 3. Keccak-256
// lives in keccak.h. Inputs are byte spans; outputs that may be key material
// go into caller buffers (ideally SecretArray) so nothing secret is returned
// by value in plain arrays.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vault {

using ByteView = std::span<const std::uint8_t>;
using Digest20 = std::array<std::uint8_t, 20>;
using Digest32 = std::array<std::uint8_t, 32>;
using Digest64 = std::array<std::uint8_t, 64>;

// Bytes of a text, for hashing.
inline ByteView bytes_of(std::string_view s) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// SHA-256 of `in`. Aborts only if OpenSSL cannot provide SHA-256 at all.
Digest32 sha256(ByteView in);
// SHA-256 of the concatenation a || b into `out` (32 bytes); for secret inputs.
void sha256_into(ByteView a, ByteView b, std::uint8_t* out);
// SHA-256 fed piece by piece, for inputs read in parts (a file, a text in
// slices); a copy goes on from where the original is.
class Sha256Stream {
 public:
  Sha256Stream();
  Sha256Stream(const Sha256Stream& other);
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  ~Sha256Stream();

  void update(ByteView part);
  void update(const void* data, std::size_t n) { update(ByteView(static_cast<const std::uint8_t*>(data), n)); }
  // The digest of everything fed so far; the stream is spent.
  Digest32 finish();

 private:
  void* ctx_;  // EVP_MD_CTX
};

// SHA-512 of `in`.
Digest64 sha512(ByteView in);
// RIPEMD-160 of `in`. Uses the default provider, or the legacy provider in a
// library-private context when the default one lacks it.
Digest20 ripemd160(ByteView in);
// RIPEMD-160 of SHA-256 of `in`: the Cosmos account id of a public key.
Digest20 hash160(ByteView in);

// HMAC-SHA-256 of `data` under `key` into `out` (32 bytes).
void hmac_sha256(ByteView key, ByteView data, std::uint8_t* out);
// HMAC-SHA-512 of `data` under `key` into `out` (64 bytes).
void hmac_sha512(ByteView key, ByteView data, std::uint8_t* out);

// PBKDF2-HMAC-SHA-512 of `password` and `salt` into `out` (`out_len` bytes).
// Returns false when OpenSSL refuses the parameters.
bool pbkdf2_hmac_sha512(ByteView password, ByteView salt, std::uint32_t iterations, std::uint8_t* out,
                        std::size_t out_len);

// Lower-case hexadecimal of `in` (encoding::hex_encode).
std::string to_hex(ByteView in);

}  // namespace vault
