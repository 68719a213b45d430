// Atomic replacement and shredding of the vault's own files, and the names of
// those files derived from the vault path P (vault.json); the directory lock
// and the replacement with a temporary of its own that the other files
// written beside the vault (cost basis, held blobs) use, and the opening for
// reading that every one of these files goes through.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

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

// The vault's own files keep one fixed temporary name each (the shredder and
// the removal find leftovers under it); their writers are kept one at a time
// by the lifecycle lock and AccountsWriteLock.
//
// Replaces `path` atomically with `bytes` (mode 0600): writes path+".tmp",
// fsyncs it, renames it over `path`, fsyncs the directory. Never follows a
// symbolic link; a stray temporary is replaced, never reused with its old
// bits or links. Fails with StoreError::Io only; on failure `path` keeps its
// previous content, and a write the system refused leaves no temporary.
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

// Exclusive advisory lock (flock) on a directory, taken by every writer of
// the files inside it. Waits without time-out. Two holders in one process
// exclude each other exactly as two processes do (each opens the directory
// anew). held() is false when the directory could not be opened or locked
// (errno of that step in error()); nothing is locked then.
class DirectoryLock {
 public:
  explicit DirectoryLock(const fs::path& dir);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  bool held() const noexcept { return fd_ >= 0; }
  // The open directory (O_RDONLY | O_DIRECTORY) while held, for the *at calls.
  int fd() const noexcept { return fd_; }
  int error() const noexcept { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// Replaces the file `name` inside the open directory `dir_fd` with `bytes`.
// The bytes go to a temporary of this call's own, `stem` + "-" + random hex,
// created new beside the target (O_EXCL | O_NOFOLLOW: nothing planted under
// that name is written through), with `mode` before the umask; `durable`
// flushes it before the rename and the directory after. Any failure removes
// the temporary, and `name` keeps its previous content. Returns 0, or the
// errno of the step that failed.
int replace_file(int dir_fd, std::string_view name, std::string_view stem, std::span<const std::uint8_t> bytes,
                 mode_t mode, bool durable);

// Replaces the file `name` inside `dir_fd` with the first `keep` bytes of
// the open file `from` (normally `name` itself, opened by the caller, who
// has looked at it) followed by `tail`, as replace_file does: a temporary of
// its own, `mode`, `durable`, the rename. The kept bytes are copied inside
// the file system, never through memory. Any failure (`from` shorter than
// `keep` is EIO) removes the temporary, and `name` keeps its previous
// content. Returns 0, or the errno of the step that failed.
int replace_file_extending(int dir_fd, std::string_view name, std::string_view stem, int from, std::uint64_t keep,
                           std::span<const std::uint8_t> tail, mode_t mode, bool durable);

// Removes every entry of `dir_fd` named `stem` or starting with `stem` + "-":
// temporaries that a crashed or interrupted writer left. Call it only under
// the directory's lock, when no writer can own one. Failures are ignored.
void remove_temporaries(int dir_fd, std::string_view stem);

// A file opened by open_regular_file.
struct OpenedFile {
  int fd = -1;             // the open file (the caller closes it); -1 on failure
  std::uint64_t size = 0;  // its size when opened
  int error = 0;           // on failure, the errno of the step that failed
  // The first look found a regular file under the name (the failure, if
  // any, came after it).
  bool looked_regular = false;
  // On failure: the name held something else than a regular file (error is
  // EISDIR for a directory, ELOOP for a link not followed, else EINVAL).
  bool other_kind = false;
};

// Opens `name` (relative to the directory `dir_fd`, or AT_FDCWD) for reading
// when it is a regular file. Nothing else is opened at all: a FIFO would
// block the caller, a device (a link to /dev/zero) never ends. With
// `follow_links` false a symbolic link counts as something else too.
OpenedFile open_regular_file(int dir_fd, const char* name, bool follow_links);

}  // namespace vault::store
