/*
 * Takes flock locks on a lock file in the vault's directory, shared for access and exclusive for
 * mutation, and hands each one back as a movable guard that drops it on release. A request first
 * turns the vault path into its directory, lock file and record directory, then opens and checks
 * the lock file, then waits for the lock. One kind of request keeps the exclusive lock only when
 * the record directory lists no record. Errors are built from errno, so they are captured before a
 * close that could change it.
 */
#include "vault/locks.h"

#include "store_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vault::session_recovery {

namespace {

SessionRecoveryError io_error() { return SessionRecoveryError::io(errno); }

// Sets a directory's low nine mode bits through a descriptor opened without
// following a link.
bool chmod_dir_nofollow(const fs::path& dir, mode_t mode) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0;
  // close may overwrite errno, and the caller builds its error from errno after this returns.
  int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

// mkdir -p with 0700 for every directory created.
bool make_dirs_0700(const fs::path& dir) {
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    // For "/a/b" the parts are "/", "a" and "b", so mkdir runs on "/a" and then on "/a/b". An
    // empty part, as a trailing slash gives, is skipped.
    if (part.empty() || part == "/") continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// flock with EINTR retried; waits without time-out.
bool flock_wait(int fd, int op) {
  for (;;) {
    if (::flock(fd, op) == 0) return true;
    if (errno != EINTR) return false;
  }
}

Result<VaultGenerationGuard, SessionRecoveryError> lock_with(const RecoveryPaths& paths, int op) {
  auto fd = open_lock_file(paths);
  if (!fd) return fd.error();
  if (!flock_wait(*fd, op)) {
    SessionRecoveryError e = io_error();
    ::close(*fd);
    return e;
  }
  return VaultGenerationGuard(*fd);
}

}  // namespace

// Judges by what follows the last dot: "a.b.c" is compared by "c". A name whose only dot comes
// first has no stem and is refused.
bool is_record_name(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == kRecordExtension;
}

Result<RecoveryPaths, SessionRecoveryError> lifecycle_paths(const fs::path& vault_path) {
  fs::path dir = vault_path.parent_path();
  if (dir.empty()) return SessionRecoveryError::io(EINVAL);  // vault path has no parent
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    // stat follows links, so a dangling link also lands here: mkdir answers EEXIST, which counts
    // as made, and the lstat below then sees a link and refuses it.
    if (!make_dirs_0700(dir)) return io_error();
    if (::lstat(dir.c_str(), &st) != 0) return io_error();
    if (!S_ISDIR(st.st_mode)) return SessionRecoveryError::Kind::CorruptRecord;
    // The umask can strip bits from the mode given to mkdir: under 0277 the new directory would be
    // 0500.
    if ((st.st_mode & 0777) != 0700 && !chmod_dir_nofollow(dir, 0700)) return io_error();
  } else {
    if (::lstat(dir.c_str(), &st) != 0) return io_error();
    if (!S_ISDIR(st.st_mode)) return SessionRecoveryError::Kind::CorruptRecord;
  }
  RecoveryPaths p;
  p.vault_dir = dir;
  p.record_dir = dir / std::string(kRecordDirName);
  p.lock_file = dir / std::string(kLockFileName);
  p.zero_session_record = p.record_dir / (std::string(64, '0') + ".bin");
  return p;
}

Result<int, SessionRecoveryError> open_lock_file(const RecoveryPaths& paths) {
  const fs::path& lock = paths.lock_file;
  struct stat st {};
  bool existed = true;
  if (::lstat(lock.c_str(), &st) != 0) {
    if (errno != ENOENT) return io_error();
    existed = false;
  } else if (S_ISLNK(st.st_mode)) {
    return SessionRecoveryError::Kind::CorruptRecord;
  }
  // O_NOFOLLOW closes the window between the check above and this open;
  // O_NONBLOCK keeps a FIFO in the lock file's place from hanging us.
  int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == ELOOP) return SessionRecoveryError::Kind::CorruptRecord;
    return io_error();
  }
  if (::fstat(fd, &st) != 0) {
    SessionRecoveryError e = io_error();
    ::close(fd);
    return e;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return SessionRecoveryError::Kind::CorruptRecord;
  }
  if ((st.st_mode & 0777) != 0600 && ::fchmod(fd, 0600) != 0) {
    SessionRecoveryError e = io_error();
    ::close(fd);
    return e;
  }
  // A new file's directory entry is sure to survive a crash only once the directory is synced, so
  // the descriptor is not handed out before that.
  if (!existed) {
    int d = ::open(paths.vault_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0 || !store::detail::fsync_retry(d)) {
      SessionRecoveryError e = io_error();
      if (d >= 0) ::close(d);
      ::close(fd);
      return e;
    }
    ::close(d);
  }
  return fd;
}

VaultGenerationGuard& VaultGenerationGuard::operator=(VaultGenerationGuard&& o) noexcept {
  if (this != &o) {
    release();
    fd_ = o.fd_;
    // The source must forget the descriptor, or its destructor would unlock and close the lock
    // this guard now holds.
    o.fd_ = -1;
  }
  return *this;
}

VaultGenerationGuard::~VaultGenerationGuard() { release(); }

// Can be called repeatedly, since fd_ is -1 after the first call. The explicit unlock also frees
// the lock when a forked child still holds a copy of the descriptor.
void VaultGenerationGuard::release() noexcept {
  if (fd_ < 0) return;
  (void)::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

Result<VaultGenerationGuard, SessionRecoveryError> lock_for_vault_access(const fs::path& vault_path) {
  auto paths = lifecycle_paths(vault_path);
  if (!paths) return paths.error();
  return lock_with(*paths, LOCK_SH);
}

// Each call opens the lock file anew, and flock treats separate opens as separate holders, so a
// caller still holding a guard on the same vault waits here for itself.
Result<VaultGenerationGuard, SessionRecoveryError> lock_for_vault_mutation(const fs::path& vault_path) {
  auto paths = lifecycle_paths(vault_path);
  if (!paths) return paths.error();
  return lock_with(*paths, LOCK_EX);
}

// Has three outcomes: the exclusive guard when no record is listed, an empty optional when one is,
// and an error otherwise.
Result<std::optional<VaultGenerationGuard>, SessionRecoveryError> lock_if_no_records(const fs::path& vault_path) {
  auto paths = lifecycle_paths(vault_path);
  if (!paths) return paths.error();
  auto locked = lock_with(*paths, LOCK_EX);
  if (!locked) return locked.error();
  VaultGenerationGuard guard = std::move(*locked);  // released on every early return

  const fs::path& records = paths->record_dir;
  struct stat st {};
  if (::stat(records.c_str(), &st) != 0) return std::optional<VaultGenerationGuard>(std::move(guard));
  if (::lstat(records.c_str(), &st) != 0) return io_error();
  if (!S_ISDIR(st.st_mode)) return SessionRecoveryError::Kind::CorruptRecord;

  int dfd = ::open(records.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) return SessionRecoveryError::Kind::CorruptRecord;
    return io_error();
  }
  if ((st.st_mode & 0777) != 0700 && ::fchmod(dfd, 0700) != 0) {
    SessionRecoveryError e = io_error();
    ::close(dfd);
    return e;
  }
  if (!store::detail::fsync_retry(dfd)) {
    SessionRecoveryError e = io_error();
    ::close(dfd);
    return e;
  }
  DIR* dir = ::fdopendir(dfd);  // owns dfd from here on
  if (dir == nullptr) {
    SessionRecoveryError e = io_error();
    ::close(dfd);
    return e;
  }
  bool present = false;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno, cleared before each call,
    // tells them apart.
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        SessionRecoveryError e = io_error();
        ::closedir(dir);
        return e;
      }
      break;
    }
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (is_record_name(name)) {
      present = true;
      break;
    }
  }
  ::closedir(dir);
  if (present) return std::optional<VaultGenerationGuard>();  // guard released on return
  return std::optional<VaultGenerationGuard>(std::move(guard));
}

}  // namespace vault::session_recovery
