// Cost-basis file commands: one text per account in {data dir}/basis/{key}.json,
// stored and returned unchanged (the interface keeps its ledger in it). They
// need neither the vault nor the auto-lock check. A ledger can run to many
// megabytes, so both run off the main loop, queued: the page's saves land in
// the order it made them.
#include "lib/basis/commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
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

CommandResult basis_save(CommandContext& ctx, Args& args) {
  const Result<fs::path> file = basis_file(ctx.app, args.str(0));
  if (!file) return fail(file.error());
  const fs::path& path = *file;
  const std::string& text = args.str(1);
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
  t.push_back({"basis_save", {arg::string("key"), arg::string("json")}, Input::app, "null", Mode::queued, false,
               &basis_save});
}

}  // namespace morv
