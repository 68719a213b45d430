// The sealed vault file (vault.json): the wallet secret under AES-256-GCM with
// a key that Argon2id derives from the password and, from version 2 on, from
// the device pepper.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vault/errors.h"
#include "vault/secret.h"

namespace vault::store {

namespace fs = std::filesystem;

// Argon2id parameters of every vault key derivation.
inline constexpr std::uint32_t kArgon2MemoryKiB = 19456;
inline constexpr std::uint32_t kArgon2Passes = 2;
inline constexpr std::uint32_t kArgon2Lanes = 1;
inline constexpr std::size_t kSaltLength = 16;
inline constexpr std::size_t kNonceLength = 12;
inline constexpr std::uint8_t kSealedVersion = 2;

// The file's record, as stored (hex texts undecoded). Optional members read
// as none when absent or null.
struct Sealed {
  std::uint8_t v = kSealedVersion;
  std::string salt;
  std::string nonce;
  std::string ct;
  std::optional<std::string> machine;
  std::optional<std::string> addr;
  std::optional<std::string> vault_generation;
};

// Parses a sealed record (object in any member order, or array form). Returns
// none for anything the reader refuses: a byte-order mark, a duplicate key, a
// missing required member, a wrong type, `v` outside 0..255, trailing text.
std::optional<Sealed> parse_sealed(std::string_view text);

// Compact JSON of the record, the seven members in their fixed order (absent
// optionals as null). Fails with Corrupt when serialisation fails.
Result<std::string, StoreError> serialize_sealed(const Sealed& record);

// Argon2id of the password with the pepper as secret input. Fails with
// Corrupt (salt under 8 bytes, allocation failure).
Result<SecretArray<32>, StoreError> derive_key_v2(std::string_view password, std::span<const std::uint8_t> salt,
                                                  const SecretArray<32>& pepper);
// Argon2id of the password without secret input (legacy `v` 0 and 1).
Result<SecretArray<32>, StoreError> derive_key_legacy(std::string_view password, std::span<const std::uint8_t> salt);

// Seals `secret` under `password` into P as version 2, with the account-0 id
// and the given generation (null when none). Creates P's directory and the
// device key when missing. Fails with Io (directory, device key, write) or
// Corrupt (derivation, cipher, serialisation); P is unchanged on failure.
Status seal_with_generation(std::span<const std::uint8_t> secret, std::string_view password, const fs::path& vault_path,
                            std::span<const std::uint8_t, 20> account0_id,
                            const std::optional<std::array<std::uint8_t, 32>>& generation);

// seal_with_generation with a fresh random generation (a new vault).
Status seal_new(std::span<const std::uint8_t> secret, std::string_view password, const fs::path& vault_path,
                std::span<const std::uint8_t, 20> account0_id);

// Re-seals under a new password, keeping the generation of a version-2 file
// and drawing a new one for a legacy file. Fails with NoVault / Io / Corrupt
// before writing when the current file cannot be read, or as seal_with_generation.
Status reseal(std::span<const std::uint8_t> secret, std::string_view password, const fs::path& vault_path,
              std::span<const std::uint8_t, 20> account0_id);

// Decrypts the secret of P. Repairs P's mode to 0600 first. Fails with
// NoVault (P cannot be queried), Io (read, mode repair, unreadable device key,
// P is a symbolic link or not a regular file), Corrupt (unparsable record or
// hex, bad salt or nonce), WrongPassword (authentication failed, or the
// device key of a version-2 file is missing).
Result<SecretBytes, StoreError> open(std::string_view password, const fs::path& vault_path);

// True only when a version-2 vault's binding cannot be confirmed: its device
// key is missing, or its recorded fingerprint differs from this machine's.
// Every read or parse failure answers false.
bool is_machine_uncertain(const fs::path& vault_path);

struct LifecycleMetadata {
  std::optional<std::array<std::uint8_t, 32>> generation;
  std::uint8_t version = 0;
};

// Generation and version of the sealed record. Fails with NoVault / Io /
// Corrupt when P cannot be queried / read / parsed, Corrupt when the
// generation is not 32 bytes of hex.
Result<LifecycleMetadata, StoreError> vault_lifecycle_metadata(const fs::path& vault_path);

}  // namespace vault::store

namespace vault {
// Whether this device may no longer sign for vault P (see store::is_machine_uncertain).
inline bool is_machine_uncertain(const std::filesystem::path& vault_path) {
  return store::is_machine_uncertain(vault_path);
}
}  // namespace vault
