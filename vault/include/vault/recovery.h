// The recovery store beside the vault: the vault directory, the record
// directory vault.streaming-recovery and the lock file
// vault.streaming-recovery.lock. This system only inspects the record
// directory; it never writes, reads or deletes a record.
#pragma once

#include <filesystem>
#include <string_view>

#include "vault/errors.h"

namespace vault::session_recovery {

namespace fs = std::filesystem;

inline constexpr std::string_view kRecordDirName = "vault.streaming-recovery";
inline constexpr std::string_view kLockFileName = "vault.streaming-recovery.lock";
inline constexpr std::string_view kRecordExtension = "bin";

// The paths of the recovery store, built fresh for every lock operation.
struct RecoveryPaths {
  fs::path vault_dir;
  fs::path record_dir;
  fs::path lock_file;
  fs::path zero_session_record;  // record_dir / ("0" x 64 + ".bin")
};

// The paths for vault P. Creates the vault directory (0700, with missing
// ancestors) when it is missing. Fails with Io (no parent, system failure) or
// CorruptRecord (the vault directory is not a directory, e.g. a symbolic link).
Result<RecoveryPaths, SessionRecoveryError> lifecycle_paths(const fs::path& vault_path);

// True when `name` counts as a recovery record: its extension (after the last
// dot, which must not be the first character) is exactly "bin".
bool is_record_name(std::string_view name);

}  // namespace vault::session_recovery
