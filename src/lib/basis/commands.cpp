// Cost-basis file commands: one text per account in {data dir}/basis/{key}.json,
// stored and returned unchanged (the interface keeps its ledger in it). A
// save either replaces the whole text or, given the byte length of the text
// it extends (`base`), adds entries at the end of the stored JSON array, so
// a recorded swap does not send a large ledger through the channel again. They
// need neither the vault nor the auto-lock check. A ledger can run to many
// megabytes, so both run off the main loop, queued: the page's saves land in
// the order it made them.
#include "lib/basis/commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "vault/atomic_file.h"
#include "vault/encoding.h"

namespace morv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInvalidKey = "invalid account key";
constexpr std::string_view kNotRegularFile = "not a regular file";
constexpr std::string_view kNotExtended = "the stored ledger is not the one the entries extend";
constexpr std::string_view kNoEntries = "no entries to add";
// Kept characters of a key beyond this many are ignored.
constexpr std::size_t kMaxKeyLength = 128;

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// The ASCII letters and digits of `key`, in order, at most kMaxKeyLength.
std::string reduce_key(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (out.size() == kMaxKeyLength) break;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
  }
  return out;
}

// The file of `key`, with the basis directory made; or the failure text.
Result<fs::path> basis_file(const AppHandle& app, std::string_view key) {
  const std::string reduced = reduce_key(key);
  if (reduced.empty()) return fail(kInvalidKey);
  const fs::path dir = app.data_dir / "basis";
  std::error_code ec;
  fs::create_directories(dir, ec);  // 0777 before the umask
  if (ec) return fail(ec.message());
  return dir / (reduced + ".json");
}

CommandResult basis_load(CommandContext& ctx, Args& args) {
  const Result<fs::path> file = basis_file(ctx.app, args.str(0));
  if (!file) return fail(file.error());
  // Only a regular file is a ledger: a FIFO planted under its name would
  // hold this call (and every cost-basis call queued behind it) for good, a
  // link to a device would be read until memory ran out.
  const vault::store::OpenedFile f = vault::store::open_regular_file(AT_FDCWD, file->c_str(), true);
  if (f.fd < 0) {
    if (f.error == ENOENT) return CommandResult::success("");
    if (f.other_kind && f.error != EISDIR) return fail(kNotRegularFile);
    return fail(errno_text(f.error));
  }
  // No more than the file held when opened.
  std::string text;
  text.resize(static_cast<std::size_t>(f.size));
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(f.fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(f.fd);
      return fail(errno_text(err));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(f.fd);
  text.resize(got);
  if (!vault::encoding::is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return CommandResult::success(std::move(text));
}

// Whether `c` is white space between JSON tokens.
bool json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The byte before which new entries go in a stored ledger of `size` bytes
// (its closing bracket), and whether the array already holds an entry; or
// nothing when the file is not `size` bytes from "[" to "]".
struct ArrayEnd {
  std::uint64_t close = 0;
  bool empty = true;
};
std::optional<ArrayEnd> array_end(int fd, std::uint64_t size) {
  char buf[256];
  if (size < 2 || ::pread(fd, buf, 1, 0) != 1 || buf[0] != '[') return std::nullopt;
  std::uint64_t end = size;  // bytes before `end` not yet looked at
  bool closed = false;
  while (end > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(end, sizeof buf));
    const ssize_t r = ::pread(fd, buf, n, static_cast<off_t>(end - n));
    if (r < 0 && errno == EINTR) continue;
    if (r != static_cast<ssize_t>(n)) return std::nullopt;
    for (std::size_t i = n; i-- > 0;) {
      const char c = buf[i];
      const std::uint64_t at = end - n + i;
      if (!closed) {
        if (c != ']' || at + 1 != size) return std::nullopt;
        closed = true;
        continue;
      }
      if (json_blank(c)) continue;
      return ArrayEnd{size - 1, c == '['};
    }
    end -= n;
  }
  return std::nullopt;  // no opening bracket
}

// Adds `entries` (array elements joined by commas) at the end of the stored
// array of `base` bytes: the file must still be exactly what the page last
// knew, else the page writes its whole ledger instead.
CommandResult extend_ledger(const vault::store::DirectoryLock& lock, const std::string& name,
                            const std::string& stem, std::uint64_t base, const std::string& entries) {
  if (entries.empty()) return fail(kNoEntries);
  const vault::store::OpenedFile f = vault::store::open_regular_file(lock.fd(), name.c_str(), false);
  if (f.fd < 0) {
    if (f.error == ENOENT || f.other_kind) return fail(kNotExtended);
    return fail(errno_text(f.error));
  }
  const std::optional<ArrayEnd> end = f.size == base ? array_end(f.fd, f.size) : std::nullopt;
  if (!end) {
    ::close(f.fd);
    return fail(kNotExtended);
  }
  std::string tail;
  tail.reserve(entries.size() + 2);
  if (!end->empty) tail += ',';
  tail += entries;
  tail += ']';
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size());
  const int err = vault::store::replace_file_extending(lock.fd(), name, stem, f.fd, end->close, bytes, 0666, false);
  ::close(f.fd);
  if (err != 0) return fail(errno_text(err));
  return CommandResult::success(nullptr);
}

CommandResult basis_save(CommandContext& ctx, Args& args) {
  const Result<fs::path> file = basis_file(ctx.app, args.str(0));
  if (!file) return fail(file.error());
  const fs::path& path = *file;
  const std::string& text = args.str(1);
  const std::optional<std::uint64_t>& base = args.get<std::optional<std::uint64_t>>(2);
  // One writer of the directory at a time, across processes too: the last
  // save to finish is what the file holds, and a save answered as done is
  // what it held at that moment.
  const vault::store::DirectoryLock lock(path.parent_path());
  if (!lock.held()) return fail(errno_text(lock.error()));
  const std::string name = path.filename().string();
  // "{key}.json.tmp": what an interrupted save (or an older build's fixed
  // temporary) left is dropped, never read.
  const std::string stem = name + ".tmp";
  vault::store::remove_temporaries(lock.fd(), stem);
  if (base) return extend_ledger(lock, name, stem, *base, text);
  // Default permissions, no flush to disk: the ledger is also kept in the
  // page's own storage, and the rename alone keeps the old file whole.
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (const int err = vault::store::replace_file(lock.fd(), name, stem, bytes, 0666, false))
    return fail(errno_text(err));
  return CommandResult::success(nullptr);
}

}  // namespace

void add_basis_commands(std::vector<CommandSpec>& t) {
  t.push_back({"basis_load", {arg::string("key")}, Input::app, "string", Mode::queued, false, &basis_load});
  t.push_back({"basis_save", {arg::string("key"), arg::string("json"), arg::optional_u64("base")}, Input::app,
               "null", Mode::queued, false, &basis_save});
}

}  // namespace morv
