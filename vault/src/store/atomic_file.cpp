#include "vault/atomic_file.h"

#include "store_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

namespace vault::store {

bool detail::fsync_retry(int fd) {
  for (;;) {
    if (::fsync(fd) == 0) return true;
    if (errno != EINTR) return false;
  }
}

fs::path device_key_path(const fs::path& vault_path) { return fs::path(vault_path).replace_extension("key"); }

fs::path accounts_path(const fs::path& vault_path) { return fs::path(vault_path).replace_extension("accounts.json"); }

fs::path accounts_quarantine_path(const fs::path& vault_path) {
  fs::path p = accounts_path(vault_path);
  p += ".bad";
  return p;
}

fs::path tmp_path(const fs::path& path) {
  fs::path t = path;
  t += ".tmp";
  return t;
}

namespace {

// Writes all of [p, p+n): EINTR repeated, a zero-byte write is an error.
bool write_all(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

void fsync_parent(const fs::path& path) {
  fs::path dir = path.parent_path();
  if (dir.empty()) return;
  int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return;
  detail::fsync_retry(d);
  ::close(d);
}

}  // namespace

Status write_sealed(const fs::path& path, std::span<const std::uint8_t> bytes) {
  const fs::path t = tmp_path(path);
  // A temporary left by an earlier failure is removed rather than reused, so
  // neither its permission bits, a hard link nor a symbolic link planted in
  // its place carries over to the new file.
  if (::unlink(t.c_str()) != 0 && errno != ENOENT) return StoreError::Io;
  int fd = ::open(t.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return StoreError::Io;
  // The umask may have removed bits; the file must be exactly 0600.
  bool written = ::fchmod(fd, 0600) == 0 && write_all(fd, bytes.data(), bytes.size()) && detail::fsync_retry(fd);
  written = ::close(fd) == 0 && written;
  if (!written) {
    // A refused write (a full disk, the file-size limit) leaves no part of
    // the new content behind; `path` was never touched.
    (void)shred_one(t);
    return StoreError::Io;
  }
  if (::rename(t.c_str(), path.c_str()) != 0) return StoreError::Io;
  fsync_parent(path);
  return {};
}

Status write_sealed(const fs::path& path, std::string_view bytes) {
  return write_sealed(path,
                      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Status shred_one(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};  // absent
  // Only a regular file is overwritten, opened without following a link and
  // without blocking (a FIFO put in its place is just unlinked).
  if (S_ISREG(st.st_mode)) {
    int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      struct stat fst {};
      if (::fstat(fd, &fst) == 0 && S_ISREG(fst.st_mode) && fst.st_size > 0) {
        std::vector<std::uint8_t> zeros(static_cast<std::size_t>(fst.st_size), 0);
        if (write_all(fd, zeros.data(), zeros.size())) detail::fsync_retry(fd);
      }
      ::close(fd);
    }
  }
  if (::unlink(path.c_str()) != 0) return StoreError::Io;
  return {};
}

Status shred_and_remove(const fs::path& vault_path) {
  const fs::path key = device_key_path(vault_path);
  const fs::path accounts = accounts_path(vault_path);
  Status s1 = shred_one(vault_path);
  Status s2 = shred_one(key);
  (void)shred_one(tmp_path(vault_path));
  (void)shred_one(tmp_path(key));
  (void)shred_one(accounts);
  (void)shred_one(tmp_path(accounts));
  (void)shred_one(accounts_quarantine_path(vault_path));
  if (!s1) return s1;
  return s2;
}

DirectoryLock::DirectoryLock(const fs::path& dir) {
  fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  for (;;) {
    if (::flock(fd_, LOCK_EX) == 0) return;
    if (errno != EINTR) break;
  }
  error_ = errno;
  ::close(fd_);
  fd_ = -1;
}

DirectoryLock::~DirectoryLock() {
  if (fd_ < 0) return;
  (void)::flock(fd_, LOCK_UN);
  ::close(fd_);
}

namespace {

// `stem` + "-" + 16 random hex digits (a per-process counter and the process
// id if the system has no randomness to give).
std::string temporary_name(std::string_view stem) {
  static std::atomic<std::uint64_t> counter{0};
  std::uint8_t r[8] = {};
  if (!detail::random_bytes(r)) {
    std::uint64_t v = (static_cast<std::uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1);
    for (auto& b : r) {
      b = static_cast<std::uint8_t>(v);
      v >>= 8;
    }
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(stem);
  out += '-';
  for (std::uint8_t b : r) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace

namespace {

// A new temporary of `stem` in `dir_fd` (its name in `tmp`), or -1 with errno.
int create_temporary(int dir_fd, std::string_view stem, mode_t mode, std::string& tmp) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    tmp = temporary_name(stem);
    const int fd = ::openat(dir_fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Copies the first `n` bytes of `from` to `to` from their starts, inside the
// file system where it can; a plain read and write where it cannot.
bool copy_prefix(int from, int to, std::uint64_t n) {
  loff_t in = 0;
  while (n > 0) {
    const ssize_t c = ::copy_file_range(from, &in, to, nullptr, n, 0);
    if (c < 0 && errno == EINTR) continue;
    if (c < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) break;
    if (c < 0) return false;
    if (c == 0) {  // the file ended early
      errno = EIO;
      return false;
    }
    n -= static_cast<std::uint64_t>(c);
  }
  std::vector<std::uint8_t> buf(n > 0 ? 1 << 16 : 0);
  while (n > 0) {
    const ssize_t r = ::pread(from, buf.data(), static_cast<std::size_t>(std::min<std::uint64_t>(n, buf.size())), in);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) {
      errno = EIO;
      return false;
    }
    if (!write_all(to, buf.data(), static_cast<std::size_t>(r))) return false;
    in += r;
    n -= static_cast<std::uint64_t>(r);
  }
  return true;
}

// Finishes the temporary `fd` of `tmp` whose content `write` puts in it:
// flushed when `durable`, closed and renamed over `name`; on any failure
// removed. Returns 0 or the errno of the failed step.
template <class Write>
int finish_temporary(int dir_fd, std::string_view name, const std::string& tmp, int fd, bool durable, Write write) {
  int err = 0;
  errno = 0;
  if (!write(fd))
    err = errno != 0 ? errno : EIO;
  else if (durable && !detail::fsync_retry(fd))
    err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::renameat(dir_fd, tmp.c_str(), dir_fd, std::string(name).c_str()) != 0) err = errno;
  if (err != 0) {
    (void)::unlinkat(dir_fd, tmp.c_str(), 0);
    return err;
  }
  if (durable) (void)detail::fsync_retry(dir_fd);
  return 0;
}

}  // namespace

int replace_file(int dir_fd, std::string_view name, std::string_view stem, std::span<const std::uint8_t> bytes,
                 mode_t mode, bool durable) {
  std::string tmp;
  const int fd = create_temporary(dir_fd, stem, mode, tmp);
  if (fd < 0) return errno;
  return finish_temporary(dir_fd, name, tmp, fd, durable,
                          [&](int to) { return write_all(to, bytes.data(), bytes.size()); });
}

int replace_file_extending(int dir_fd, std::string_view name, std::string_view stem, int from, std::uint64_t keep,
                           std::span<const std::uint8_t> tail, mode_t mode, bool durable) {
  std::string tmp;
  const int fd = create_temporary(dir_fd, stem, mode, tmp);
  if (fd < 0) return errno;
  return finish_temporary(dir_fd, name, tmp, fd, durable, [&](int to) {
    return copy_prefix(from, to, keep) && write_all(to, tail.data(), tail.size());
  });
}

namespace {

OpenedFile other_kind(const struct stat& st, bool looked_regular) {
  OpenedFile f;
  f.error = S_ISDIR(st.st_mode) ? EISDIR : S_ISLNK(st.st_mode) ? ELOOP : EINVAL;
  f.looked_regular = looked_regular;
  f.other_kind = true;
  return f;
}

OpenedFile failed(int err, bool looked_regular) {
  OpenedFile f;
  f.error = err;
  f.looked_regular = looked_regular;
  return f;
}

}  // namespace

OpenedFile open_regular_file(int dir_fd, const char* name, bool follow_links) {
  struct stat st {};
  // Looked at before it is opened: opening a device or a FIFO can block or act.
  if (::fstatat(dir_fd, name, &st, follow_links ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return failed(errno, false);
  if (!S_ISREG(st.st_mode)) return other_kind(st, false);
  // O_NONBLOCK: what was swapped in since the look is not waited for either.
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW));
  if (fd < 0) return failed(errno, true);
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return failed(err, true);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return other_kind(st, true);
  }
  OpenedFile f;
  f.fd = fd;
  f.size = static_cast<std::uint64_t>(st.st_size);
  f.looked_regular = true;
  return f;
}

void remove_temporaries(int dir_fd, std::string_view stem) {
  const int copy = ::dup(dir_fd);  // closedir closes what fdopendir took
  if (copy < 0) return;
  DIR* dp = ::fdopendir(copy);
  if (dp == nullptr) {
    ::close(copy);
    return;
  }
  ::rewinddir(dp);
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(dp)) {
    const std::string_view n(e->d_name);
    if (n == stem || (n.size() > stem.size() && n.starts_with(stem) && n[stem.size()] == '-')) stale.emplace_back(n);
  }
  ::closedir(dp);
  for (const std::string& n : stale) (void)::unlinkat(dir_fd, n.c_str(), 0);
}

}  // namespace vault::store
