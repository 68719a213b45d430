// Device binding: the machine identity (/etc/machine-id) and the device key
// file (vault.key) give, through two HKDF-SHA256 steps, the pepper that binds a
// version-2 vault to this device. Also the read of the sealed record's
// lifecycle data and device-bound subkeys.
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

// HKDF info of the first step (machine identity -> okm1). Never change: every
// version-2 vault depends on it.
inline constexpr std::string_view kMachineLabel = "morv-machine-id-v1";
// HKDF info of the second step (okm1, device key -> pepper). Never change.
inline constexpr std::string_view kPepperLabel = "morv-vault-pepper-v1";
// HKDF info of the streaming-recovery root key derived at unlock. Never change.
inline constexpr std::string_view kRecoveryRootLabel = "morv-wallet-streaming-session-recovery-root-v1";
static_assert(kMachineLabel.size() == 18 && kPepperLabel.size() == 20 && kRecoveryRootLabel.size() == 46);

inline constexpr std::string_view kDefaultMachineIdPath = "/etc/machine-id";

// Test seam: reads the machine identity from `path` instead of
// /etc/machine-id; an empty path restores the default. Never called by the
// shipped program.
void set_machine_id_path_for_testing(const fs::path& path);

// The machine identity: the machine-id file's bytes with ASCII whitespace
// (space, tab, LF, FF, CR) removed; empty when the file cannot be read.
SecretBytes machine_identity();

// "" when the machine identity is empty, else lower-case hex of its SHA-256.
std::string machine_fingerprint();

// The 32-byte pepper of vault P. With `create`, a missing device key is made
// (32 random bytes, written atomically) and reused afterwards. Fails with
// WrongPassword when the device key is missing and `create` is false, Io when
// it cannot be read or written.
Result<SecretArray<32>, StoreError> effective_pepper(const fs::path& vault_path, bool create);

// HKDF-SHA256(salt = pepper of P, ikm, info) to 32 bytes. Fails with the
// pepper's status (the device key is never created here).
Result<SecretArray<32>, StoreError> derive_device_bound_subkey(const fs::path& vault_path,
                                                               std::span<const std::uint8_t> ikm,
                                                               std::span<const std::uint8_t> info);

}  // namespace vault::store
