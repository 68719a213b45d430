// Helpers shared by the store modules: whole-file reads, randomness,
// the primitive ciphers and the reading of the vault's JSON files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vault/encoding.h"
#include "vault/errors.h"
#include "vault/json_strict.h"
#include "vault/secret.h"

namespace vault::store::detail {

namespace fs = std::filesystem;

// Whole content of a regular file (links followed; a FIFO or device is refused
// without blocking). None on any failure, errno left set.
std::optional<std::string> read_file(const fs::path& path);
// As read_file, into a wiped buffer.
std::optional<SecretBytes> read_secret_file(const fs::path& path);
// fsync(fd), repeated while interrupted; false on any other failure.
bool fsync_retry(int fd);

// Fills `out` from the operating system's CSPRNG; false on failure.
bool random_bytes(std::span<std::uint8_t> out);

struct Argon2idParams {
  std::uint32_t memory_kib;
  std::uint32_t passes;
  std::uint32_t lanes;
};
// Argon2id version 0x13 into `out`; false on any failure (out is zeroed).
bool argon2id(std::span<std::uint8_t> out, std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
              std::span<const std::uint8_t> secret, std::span<const std::uint8_t> associated,
              const Argon2idParams& params);

// The derivation's working memory, as libargon2's allocation callbacks:
// mapped for one derivation on a 2 MiB boundary, `bytes` rounded up to whole
// 2 MiB pages (work_memory_length) so that all of it may sit in huge pages,
// faulted in by a second thread ahead of the derivation, and unmapped whole.
// The block is wiped by libargon2 before it is unmapped.
inline constexpr std::size_t kWorkMemoryPage = std::size_t{2} << 20;
std::size_t work_memory_length(std::size_t bytes);
int map_work_memory(std::uint8_t** memory, std::size_t bytes);
void unmap_work_memory(std::uint8_t* memory, std::size_t bytes);

// HKDF-SHA256 (RFC 5869); an empty salt means no salt. False on failure.
bool hkdf_sha256(std::span<std::uint8_t> out, std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                 std::span<const std::uint8_t> info);

// SHA-256 of `data`.
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data);

// AES-256-GCM, no associated data unless given; returns ciphertext || tag.
std::optional<std::vector<std::uint8_t>> aes256gcm_seal(std::span<const std::uint8_t, 32> key,
                                                        std::span<const std::uint8_t> nonce,
                                                        std::span<const std::uint8_t> plaintext,
                                                        std::span<const std::uint8_t> aad = {});
// Inverse of aes256gcm_seal; none when `sealed` is shorter than the tag or
// authentication fails.
std::optional<SecretBytes> aes256gcm_open(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> nonce,
                                          std::span<const std::uint8_t> sealed, std::span<const std::uint8_t> aad = {});

// One JSON document of the vault's own files: the strict reader's, with
// no member name repeated anywhere in it. None when refused.
std::optional<json_strict::Json> parse_json_file(std::string_view text);

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Whole-number member from 0 to `max`; strings, negative numbers, fractions
// and exponents (parsed as floats) are refused.
inline bool take_unsigned(const json_strict::Json& j, std::uint64_t max, std::uint64_t& out) {
  std::uint64_t v = 0;
  if (j.is_number_unsigned()) {
    v = j.get<std::uint64_t>();
  } else if (j.is_number_integer()) {
    std::int64_t s = j.get<std::int64_t>();
    if (s < 0) return false;
    v = static_cast<std::uint64_t>(s);
  } else {
    return false;
  }
  if (v > max) return false;
  out = v;
  return true;
}

// Required string member: a JSON string.
inline bool take_string(const json_strict::Json& j, std::string& out) {
  if (!j.is_string()) return false;
  const auto& s = j.get_ref<const json_strict::String&>();
  out.assign(s.data(), s.size());
  return true;
}

// Optional string member: null reads as none, otherwise a JSON string.
inline bool take_optional_string(const json_strict::Json& j, std::optional<std::string>& out) {
  if (j.is_null()) {
    out.reset();
    return true;
  }
  return take_string(j, out.emplace());
}

}  // namespace vault::store::detail
