// The life of a vault on this device: create it from a new or given recovery
// phrase or from one private key, open it into memory, re-seal it under
// another password, and remove it. Every function takes the vault path P
// (vault.json in the application data directory); those that touch the
// vault's files hold the lock file beside it for their whole run, so they
// exclude each other across running instances too. Those that handle a
// phrase, a key or a password run on a short-lived thread whose stack is
// wiped before they return: nothing the key derivation, the ciphers or the
// key chain leave in their dead frames stays in the caller's stack.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "vault/device.h"
#include "vault/errors.h"
#include "vault/secret.h"
#include "vault/vault.h"

namespace vault {

// True when P's status can be queried (links followed), whatever kind of
// file it is; false on any failure. Takes no lock.
bool exists(const std::filesystem::path& vault_path);

// A new BIP-39 English phrase of 12 or 24 lower-case words joined by single
// spaces, from the operating system's generator. InvalidMnemonic for any other
// count. Stores nothing; takes no lock.
VaultResult<SecretBytes> generate_mnemonic(std::uint64_t words);

// Seals the seed of `phrase` (12 to 24 English words, any white space between
// them) under `password` as a new vault at P and writes the accounts file with
// account 0 "Account 1". AlreadyExists when P exists (tested before and under
// the lock, before anything else), RecoveryOutstanding when a recovery record
// is present, SessionRecovery when the lock cannot be taken, InvalidMnemonic,
// KeyDerivation, Store when sealing fails.
VaultResult<void> import_mnemonic(std::string_view phrase, std::string_view password,
                                  const std::filesystem::path& vault_path);

// As import_mnemonic for one secp256k1 private key given as 64 hex digits
// (optional "0x"/"0X", surrounding white space ignored); account 0 is
// "Imported key". InvalidMnemonic for anything that is not a valid key.
VaultResult<void> import_private_key(std::string_view key_text, std::string_view password,
                                     const std::filesystem::path& vault_path);

// Opens P under a shared lock and returns the unlocked wallet with the active
// index of the accounts file, and for a version-2 vault its generation and
// streaming-recovery root key. Repairs a missing, corrupt or incomplete
// accounts file on the way (a failed repair never fails the unlock).
// SessionRecovery for the lock or an unavailable device binding, Store for
// the sealed file ("wrong password", "no vault on this device", ...).
VaultResult<Vault> unlock(std::string_view password, const std::filesystem::path& vault_path);

// Re-seals P's secret under `new_password` after opening it with
// `old_password` (exclusive lock; the generation is kept, a legacy vault
// becomes version 2). Store "wrong password" leaves the file unchanged.
VaultResult<void> change_password(std::string_view old_password, std::string_view new_password,
                                  const std::filesystem::path& vault_path);

// Overwrites and removes the vault's files (sealed file, device key, accounts
// file and their companions) under the exclusive lock; the lock file and the
// record directory stay. No vault at all is success. RecoveryOutstanding when
// a recovery record is present, SessionRecovery for the lock, Store when the
// sealed file or the device key cannot be removed. A sealed file that cannot
// be removed leaves every other file untouched.
VaultResult<void> forget(const std::filesystem::path& vault_path);

}  // namespace vault
