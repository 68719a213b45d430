// Inter-process locks of the vault's lifecycle operations: whole-file advisory
// locks (flock) on the lock file. Every operation opens the lock file anew, so
// two holders in one process exclude each other exactly as two processes do.
// Consequence: a thread holding a guard must never ask for another one on the
// same vault (a shared holder asking for the exclusive lock waits forever).
// None of the store functions lock, so they are safe to call under a guard.
#pragma once

#include <filesystem>
#include <optional>

#include "vault/errors.h"
#include "vault/recovery.h"

namespace vault::session_recovery {

// Owns the open lock file while a lock is held on it. Dropping it releases
// the lock (failures ignored) and closes the file.
class VaultGenerationGuard {
 public:
  explicit VaultGenerationGuard(int fd) noexcept : fd_(fd) {}
  VaultGenerationGuard(VaultGenerationGuard&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  VaultGenerationGuard& operator=(VaultGenerationGuard&& o) noexcept;
  VaultGenerationGuard(const VaultGenerationGuard&) = delete;
  VaultGenerationGuard& operator=(const VaultGenerationGuard&) = delete;
  ~VaultGenerationGuard();

  int fd() const noexcept { return fd_; }
  // Releases the lock and closes the file now.
  void release() noexcept;

 private:
  int fd_ = -1;
};

// The lock held by lock_if_no_records while it inspects the record directory.
using HeldLock = VaultGenerationGuard;

// Opens (creating when missing, mode 0600) the lock file of `paths`; returns
// the file descriptor. Fails with CorruptRecord when it is a symbolic link or
// not a regular file, Io on any system failure.
Result<int, SessionRecoveryError> open_lock_file(const RecoveryPaths& paths);

// Shared lock for reading the vault (unlock). Waits without time-out.
Result<VaultGenerationGuard, SessionRecoveryError> lock_for_vault_access(const fs::path& vault_path);

// Exclusive lock for changing the vault (password change). Waits without time-out.
Result<VaultGenerationGuard, SessionRecoveryError> lock_for_vault_mutation(const fs::path& vault_path);

// Exclusive lock, then the record check: none (lock already released) when a
// recovery record is present. Used by import and removal.
Result<std::optional<VaultGenerationGuard>, SessionRecoveryError> lock_if_no_records(const fs::path& vault_path);

}  // namespace vault::session_recovery
