/*
 * Derives 32-byte secrets that depend on both the machine's identity file and a key file kept
 * beside the vault. The identity, stripped of whitespace, and the device key go through two
 * chained HKDF steps to give the pepper, which in turn salts the subkeys derived for callers. The
 * identity path is the one piece of shared state, read and replaced under a mutex.
 */
#include "vault/device.h"

#include <sys/stat.h>

#include <mutex>

#include "store/store_internal.h"
#include "vault/atomic_file.h"

namespace vault::store {

namespace {

std::mutex g_machine_id_mutex;
fs::path g_machine_id_path{std::string(kDefaultMachineIdPath)};

fs::path machine_id_path() {
  // Returns a copy made under the lock, so the file is read later without holding it.
  std::lock_guard lock(g_machine_id_mutex);
  return g_machine_id_path;
}

bool is_identity_space(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::span<const std::uint8_t> label_bytes(std::string_view s) { return detail::as_bytes(s); }

}  // namespace

void set_machine_id_path_for_testing(const fs::path& path) {
  std::lock_guard lock(g_machine_id_mutex);
  g_machine_id_path = path.empty() ? fs::path(std::string(kDefaultMachineIdPath)) : path;
}

// Drops whitespace anywhere, not just at the ends: "ab c\n" becomes "abc". An unreadable file
// gives an empty identity, not an error.
SecretBytes machine_identity() {
  auto raw = detail::read_secret_file(machine_id_path());
  SecretBytes id;
  if (!raw) return id;
  for (std::size_t i = 0; i < raw->size(); ++i)
    if (!is_identity_space((*raw)[i])) id.append(&(*raw)[i], 1);
  return id;
}

std::string machine_fingerprint() {
  SecretBytes id = machine_identity();
  if (id.empty()) return "";
  auto digest = detail::sha256({id.data(), id.size()});
  return encoding::hex_encode(digest);
}

Result<SecretArray<32>, StoreError> effective_pepper(const fs::path& vault_path, bool create) {
  const fs::path key_path = device_key_path(vault_path);
  SecretBytes device_key;
  struct stat st {};
  if (::stat(key_path.c_str(), &st) != 0) {
    // Without `create`, a missing key file is reported just as a wrong password is.
    if (!create) return StoreError::WrongPassword;
    SecretBytes fresh(32);
    if (!detail::random_bytes({fresh.data(), fresh.size()})) return StoreError::Io;
    // Stored before use, so no pepper is returned from a new key that failed to reach the disk.
    if (!write_sealed(key_path, std::span<const std::uint8_t>(fresh.data(), fresh.size()))) return StoreError::Io;
    device_key = std::move(fresh);
  } else {
    auto read = detail::read_secret_file(key_path);
    if (!read) return StoreError::Io;
    device_key = std::move(*read);
  }

  SecretBytes identity = machine_identity();
  SecretArray<32> okm1;
  if (!detail::hkdf_sha256(okm1.bytes, {}, {identity.data(), identity.size()}, label_bytes(kMachineLabel)))
    return StoreError::Corrupt;
  SecretArray<32> pepper;
  // The machine's output is the salt here and the device key the input, so changing either changes
  // the pepper.
  if (!detail::hkdf_sha256(pepper.bytes, okm1.bytes, {device_key.data(), device_key.size()}, label_bytes(kPepperLabel)))
    return StoreError::Corrupt;
  return pepper;
}

Result<SecretArray<32>, StoreError> derive_device_bound_subkey(const fs::path& vault_path,
                                                               std::span<const std::uint8_t> ikm,
                                                               std::span<const std::uint8_t> info) {
  auto pepper = effective_pepper(vault_path, /*create=*/false);
  if (!pepper) return pepper.error();
  SecretArray<32> out;
  if (!detail::hkdf_sha256(out.bytes, pepper->bytes, ikm, info)) return StoreError::Corrupt;
  return out;
}

}  // namespace vault::store
