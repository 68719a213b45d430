// The storage provider's blob store: one file per blob, named by its content
// id, directly inside the blob directory of the application data directory.
// Storage and proofs only: no network, no window, no vault.
//
// Every operation takes the provider's own blob directory; a directory named
// by the page is first matched against it with accept_blob_dir. Inside the
// directory no symbolic link is followed: a link under a blob's name is no
// held blob, and a link under a temporary name is never written through.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace morv::provider {

namespace fs = std::filesystem;

using ByteView = std::span<const std::uint8_t>;

// Name of the blob directory inside the application data directory.
inline constexpr std::string_view kBlobDirName = "provider-blobs";

// Texts of the store.
inline constexpr std::string_view kBadCid = "bad cid";
inline constexpr std::string_view kAbsent = "absent";
inline constexpr std::string_view kForeignBlobDir = "blob_dir is not the provider directory";

// The blob directory of an application data directory (not created here).
fs::path blob_dir_of(const fs::path& data_dir);

// The bare 64 lower-case hex digits of a content id written with or without
// "sha256:", in any letter case, with surrounding white space; none for any
// other text.
std::optional<std::string> normalize_cid(std::string_view text);

// SHA-256 of `bytes` as 64 lower-case hex digits.
std::string sha256_hex(ByteView bytes);

// Success when `given` names the directory `own` (both made canonical, so a
// link or ".." that leads back to it counts), compared as bytes; when `own`
// is not valid UTF-8, the text it reaches the page as (each bad sequence
// U+FFFD) counts too. kForeignBlobDir otherwise. Touches nothing on disk but
// reads.
Result<void> accept_blob_dir(std::string_view given, const fs::path& own);

// Creates `dir` with any missing parents (mode 0777 before the umask); an
// existing directory is fine. Fails with the system's error text.
Result<void> make_blob_dir(const fs::path& dir);

// Stores the blob whose Base64 text is `data_b64` under `cid` and returns its
// size; a blob already held is left as it is and its size returned. Fails
// with the Base64 refusal, kBadCid, "hash mismatch: body sha256={}" (nothing
// created) or the system's error text. Stores in one directory run one at a
// time, across processes too (the directory's lock), each through a
// temporary of its own that a failure removes.
Result<std::uint64_t> store_blob(const fs::path& dir, std::string_view cid, std::string_view data_b64);

// One held blob: "sha256:" and the file name as found, and the entry's size.
struct HeldBlob {
  std::string cid;
  std::uint64_t size = 0;
};

// The entries of `dir` named by 64 hex digits of either case, sorted by cid
// bytes; empty when the directory cannot be read.
std::vector<HeldBlob> list_blobs(const fs::path& dir);

// Bytes that can be read at any offset from any thread.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Fills `out` from `offset`; fails with the error text.
  virtual Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

// A held blob, open for reading. Reads never move a shared position, so one
// open blob serves several threads.
class BlobFile final : public ByteSource {
 public:
  // The blob held under `cid` (any accepted spelling). Fails with kBadCid,
  // kAbsent (also for a link or anything but a regular file) or the system's
  // error text.
  static Result<BlobFile> open(const fs::path& dir, std::string_view cid);

  BlobFile(BlobFile&& other) noexcept;
  BlobFile& operator=(BlobFile&& other) noexcept;
  BlobFile(const BlobFile&) = delete;
  BlobFile& operator=(const BlobFile&) = delete;
  ~BlobFile() override;

  std::uint64_t size() const override { return size_; }
  Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  BlobFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// The bytes of `blob` from `offset` up to `offset` + `len` (the sum
// saturating), cut at the blob's end; none when `offset` is at or past the
// end. Fails with the read's error text.
Result<std::vector<std::uint8_t>> read_stripe(const ByteSource& blob, std::uint64_t offset, std::uint64_t len);

}  // namespace morv::provider
