#include "provider/blobs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "vault/atomic_file.h"
#include "vault/encoding.h"
#include "vault/hash.h"

namespace morv::provider {
namespace {

std::string os_text(int err) { return std::system_category().message(err); }

// A descriptor closed when it goes.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

bool is_hex_name(std::string_view name) {
  return name.size() == 64 &&
         std::all_of(name.begin(), name.end(), [](char c) { return vault::encoding::hex_digit(c) >= 0; });
}

}  // namespace

fs::path blob_dir_of(const fs::path& data_dir) { return data_dir / kBlobDirName; }

std::optional<std::string> normalize_cid(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (s.size() < 7) return std::nullopt;
  if (s.starts_with("sha256:")) s.erase(0, 7);
  if (s.size() != 64) return std::nullopt;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  return s;
}

std::string sha256_hex(ByteView bytes) { return vault::to_hex(vault::sha256(bytes)); }

Result<void> accept_blob_dir(std::string_view given, const fs::path& own) {
  const Failed foreign = fail(kForeignBlobDir);
  // A NUL would cut the text short for the system while the path keeps it.
  if (given.empty() || given.find('\0') != std::string_view::npos) return foreign;
  const fs::path path{std::string(given)};
  if (!path.is_absolute()) return foreign;
  std::error_code e1, e2;
  const fs::path a = fs::weakly_canonical(path, e1);
  const fs::path b = fs::weakly_canonical(own, e2);
  if (e1 || e2) return foreign;
  // Paths are bytes. A directory name that is not valid UTF-8 reaches the
  // page as text with U+FFFD in it; that text, sent back, names the same
  // directory (the commands then work in `own`, never in what was given).
  const std::string& own_bytes = b.native();
  if (a.native() == own_bytes) return ok();
  if (!vault::encoding::is_valid_utf8(own_bytes) &&
      std::string_view(a.native()) == vault::encoding::replace_invalid_utf8(own_bytes))
    return ok();
  return foreign;
}

Result<void> make_blob_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  return ok();
}

Result<std::uint64_t> store_blob(const fs::path& dir, std::string_view cid, std::string_view data_b64) {
  const auto bytes = vault::encoding::base64_decode(data_b64);
  if (!bytes) return fail(vault::encoding::base64_refusal(data_b64));
  const auto id = normalize_cid(cid);
  if (!id) return fail(kBadCid);
  const std::string digest = sha256_hex(*bytes);
  if (digest != *id) return fail("hash mismatch: body sha256=" + digest);
  if (auto made = make_blob_dir(dir); !made) return fail(made.error());

  // One writer of the directory at a time, across processes too.
  const vault::store::DirectoryLock lock(dir);
  if (!lock.held()) return fail(os_text(lock.error()));
  struct stat st {};
  if (::fstatat(lock.fd(), id->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
    return static_cast<std::uint64_t>(st.st_size);
  // What an interrupted store left (and whatever it links to) is dropped,
  // never reused; this store writes a temporary of its own.
  const std::string stem = ".put-" + *id;
  vault::store::remove_temporaries(lock.fd(), stem);
  // On disk before it carries the blob's name, so a crash leaves no short blob.
  if (const int err = vault::store::replace_file(lock.fd(), *id, stem, *bytes, 0666, true)) return fail(os_text(err));
  return static_cast<std::uint64_t>(bytes->size());
}

std::vector<HeldBlob> list_blobs(const fs::path& dir) {
  std::vector<HeldBlob> out;
  DIR* dp = ::opendir(dir.c_str());
  if (dp == nullptr) return out;
  while (const dirent* e = ::readdir(dp)) {
    const std::string_view name(e->d_name);
    if (!is_hex_name(name)) continue;
    struct stat st {};
    const bool known = ::fstatat(::dirfd(dp), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    out.push_back({"sha256:" + std::string(name), known ? static_cast<std::uint64_t>(st.st_size) : 0});
  }
  ::closedir(dp);
  std::stable_sort(out.begin(), out.end(), [](const HeldBlob& a, const HeldBlob& b) { return a.cid < b.cid; });
  return out;
}

Result<BlobFile> BlobFile::open(const fs::path& dir, std::string_view cid) {
  const auto id = normalize_cid(cid);
  if (!id) return fail(kBadCid);
  const Failed absent = fail(kAbsent);
  Fd d(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!d) return absent;
  // Only a regular file is a held blob: a link, a pipe or a device is not
  // opened at all.
  const vault::store::OpenedFile f = vault::store::open_regular_file(d.get(), id->c_str(), false);
  if (f.fd >= 0) return BlobFile(f.fd, f.size);
  return !f.looked_regular || f.other_kind || f.error == ENOENT || f.error == ELOOP ? absent : fail(os_text(f.error));
}

BlobFile::BlobFile(BlobFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

BlobFile& BlobFile::operator=(BlobFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

BlobFile::~BlobFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> BlobFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  while (!out.empty()) {
    const ssize_t n = ::pread(fd_, out.data(), out.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_text(errno));
    }
    if (n == 0) return fail("the blob ended before its recorded size");
    out = out.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return ok();
}

Result<std::vector<std::uint8_t>> read_stripe(const ByteSource& blob, std::uint64_t offset, std::uint64_t len) {
  const std::uint64_t n = blob.size();
  if (offset >= n) return std::vector<std::uint8_t>{};
  const std::uint64_t end = len > n - offset ? n : offset + len;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(end - offset));
  if (auto read = blob.read_at(offset, out); !read) return fail(read.error());
  return out;
}

}  // namespace morv::provider
