// Atomic replacement and shredding of the vault's own files, and the names of
// those files derived from the vault path P (vault.json).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "vault/errors.h"

namespace vault::store {

namespace fs = std::filesystem;

// P with its extension replaced by "key": the device key file (vault.key).
fs::path device_key_path(const fs::path& vault_path);
// P with its extension replaced by "accounts.json" (vault.accounts.json).
fs::path accounts_path(const fs::path& vault_path);
// The accounts file's name with ".bad" appended: its quarantine name.
fs::path accounts_quarantine_path(const fs::path& vault_path);
// `path` with ".tmp" appended to its last component.
fs::path tmp_path(const fs::path& path);

// Replaces `path` atomically with `bytes` (mode 0600): writes path+".tmp",
// fsyncs it, renames it over `path`, fsyncs the directory. Never follows a
// symbolic link; a stray temporary is replaced, never reused with its old
// bits or links. Fails with StoreError::Io only; on failure `path` keeps its
// previous content.
Status write_sealed(const fs::path& path, std::span<const std::uint8_t> bytes);
Status write_sealed(const fs::path& path, std::string_view bytes);

// Overwrites a regular file with zeros, fsyncs it and unlinks it. An absent
// path succeeds; a symbolic link is unlinked without touching its target.
// Fails with StoreError::Io only when the unlink fails.
Status shred_one(const fs::path& path);

// Shreds all seven vault files of P (vault.json, vault.key, their temporaries,
// the accounts file, its temporary and its quarantine). Returns the failure of
// vault.json, else that of vault.key, else success. The lock file and the
// record directory are left alone.
Status shred_and_remove(const fs::path& vault_path);

}  // namespace vault::store
