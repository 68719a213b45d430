// Cost-basis file commands: one text per account in {data dir}/basis/{key}.json,
// stored and returned unchanged (the interface keeps its ledger in it). They
// need neither the vault nor the auto-lock check. A ledger can run to many
// megabytes, so both run off the main loop, queued: the page's saves land in
// the order it made them.
//
// Besides the plain load and save, the page names a stored text exactly by
// its stamp: its length in bytes and its SHA-256, "{length}:{hex}". A load
// from an offset answers the text in slices, so a large ledger never crosses
// the channel in one piece, and the call from its end answers the stamp once
// it has found that the slices were all of that one text. A save given a
// stamp either adds entries at the end of the stored JSON array (`base`) or
// replaces the whole text (`replaces`), only while the file is still the
// text the stamp names, and answers the stamp of what it wrote: a save made
// from an older view of the file is refused instead of dropping what another
// window stored, and the page reads the file again and merges.
//
// Every save also leaves the text it wrote in "{key}.json.kept" beside the
// file, under the same lock. Only the wallet writes that copy, so when the
// file is no longer the kept text another program changed it (emptied, cut,
// reordered or removed it); the sliced load says so at its end, and the
// kept copy can be read by the same sliced load, so the page can add back
// what the file lost.
#include "lib/basis/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "lib/basis/records.h"
#include "lib/core/json_strict.h"
#include "lib/core/startup.h"
#include "vault/atomic_file.h"
#include "vault/encoding.h"
#include "vault/hash.h"

namespace morv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInvalidKey = "invalid account key";
constexpr std::string_view kNotRegularFile = "not a regular file";
// Neither a load nor a save goes through a link under the ledger's name: a
// save replaces the name itself, so a load that followed the link would
// read a text no save ever writes.
constexpr std::string_view kLinked = "the ledger file is a symbolic link";
constexpr std::string_view kNotExtended = "the stored ledger is not the one the entries extend";
constexpr std::string_view kNotReplaced = "the stored ledger is not the one this save replaces";
constexpr std::string_view kChanged = "the stored ledger changed while it was read";
constexpr std::string_view kNoEntries = "no entries to add";
constexpr std::string_view kBadEntries = "the entries to add are not JSON values joined by commas";
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
constexpr std::string_view kNotAStamp = "not a ledger stamp ({length}:{sha256 hex})";
// Bytes of the stored text one sliced load answers at most: well under a
// frame of the channel's and the page's work, and little for the heap to
// keep after it. The page takes an answer in one turn before it reads the
// slice: the view copies the text a few times into fresh memory and the
// channel parses it (a ledger's text escapes every quote), about 2 ms at
// 64 KiB, where 256 KiB took 6 to 8 ms and, with a collection of the page's
// engine landing in that turn, held the page past a frame. The page asks
// for the next slice before it reads one, so the native side's share of the
// load runs beside the page's.
constexpr std::uint64_t kSlice = 64 << 10;
// Kept characters of a key beyond this many are ignored.
constexpr std::size_t kMaxKeyLength = 128;

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

using Sha256 = vault::Sha256Stream;

// A stored text named exactly: its length in bytes and its SHA-256.
struct Stamp {
  std::uint64_t size = 0;
  vault::Digest32 digest{};
  bool operator==(const Stamp&) const = default;
};

std::string stamp_text(const Stamp& s) { return std::to_string(s.size) + ":" + vault::to_hex(s.digest); }

Stamp stamp_of(std::string_view text) {
  Sha256 h;
  h.update(text.data(), text.size());
  return {text.size(), h.finish()};
}

// A SHA-256 digest as 64 lower-case hex digits; none for anything else.
std::optional<vault::Digest32> read_digest(std::string_view t) {
  if (t.size() != 64) return std::nullopt;
  auto nibble = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  vault::Digest32 d{};
  for (std::size_t i = 0; i < d.size(); ++i) {
    const int hi = nibble(t[2 * i]), lo = nibble(t[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    d[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return d;
}

// The stamp a text names: decimal length without leading zeros, ":", 64
// lower-case hex digits; none for anything else.
std::optional<Stamp> read_stamp(std::string_view t) {
  const std::size_t colon = t.find(':');
  if (colon == std::string_view::npos || colon == 0 || t.size() - colon - 1 != 64) return std::nullopt;
  if (colon > 1 && t[0] == '0') return std::nullopt;
  Stamp s;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + colon, s.size);
  if (ec != std::errc() || end != t.data() + colon) return std::nullopt;
  const std::optional<vault::Digest32> digest = read_digest(t.substr(colon + 1));
  if (!digest) return std::nullopt;
  s.digest = *digest;
  return s;
}

// Reads bytes [from, to) of the open file `fd`, handing each piece to
// `take`. Returns 0, the errno of a failed read, or -1 when the file ends
// before `to`.
template <class Take>
int read_range(int fd, std::uint64_t from, std::uint64_t to, Take take) {
  std::vector<char> buf(static_cast<std::size_t>(std::min<std::uint64_t>(to - from, 256 << 10)));
  while (from < to) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, buf.size()));
    const ssize_t n = ::pread(fd, buf.data(), want, static_cast<off_t>(from));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return -1;
    take(buf.data(), static_cast<std::size_t>(n));
    from += static_cast<std::uint64_t>(n);
  }
  return 0;
}

// Feeds bytes [from, to) of `fd` to `hash`; as read_range answers.
int hash_range(int fd, std::uint64_t from, std::uint64_t to, Sha256& hash) {
  return read_range(fd, from, to, [&](const char* p, std::size_t n) { hash.update(p, n); });
}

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

// The copy of the last text a save wrote to `file`: "{key}.json.kept". A
// key is letters and digits only, so no other key's file has this name.
fs::path kept_path(const fs::path& file) {
  fs::path kept = file;
  kept += ".kept";
  return kept;
}

// The whole text of a ledger file opened at `size` bytes, read no further
// than that.
CommandResult whole_text(int fd, std::uint64_t size) {
  std::string text;
  text.reserve(static_cast<std::size_t>(size));
  const int err = read_range(fd, 0, size, [&](const char* p, std::size_t n) { text.append(p, n); });
  if (err > 0) return fail(errno_text(err));
  if (!vault::encoding::is_valid_utf8(text)) return fail(kNotUtf8);
  return CommandResult::success(std::move(text));
}

// The end of the slice of a `size`-byte text that starts at `from`: at
// most kSlice bytes on, moved back to the start of a character, never inside
// one; `from` itself when no character starts there (the text is not UTF-8).
// None when the file ends early.
std::optional<std::uint64_t> slice_end(int fd, std::uint64_t from, std::uint64_t size) {
  std::uint64_t end = std::min(size, from + kSlice);
  while (end < size && end > from) {
    unsigned char c = 0;
    const ssize_t n = ::pread(fd, &c, 1, static_cast<off_t>(end));
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return std::nullopt;
    if ((c & 0xC0) != 0x80) break;
    --end;
  }
  return end;
}

// Reads `n` bytes of `fd` from `from` into `out`. Returns 0, the errno of a
// failed read, or -1 when the file ends before.
int read_exact(int fd, std::uint64_t from, char* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(from + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno;
    if (r == 0) return -1;
    got += static_cast<std::size_t>(r);
  }
  return 0;
}

// The digest that follows `chain` (the digest of the slices before, none
// for the first) over one slice.
vault::Digest32 chained(const std::optional<vault::Digest32>& chain, std::string_view slice) {
  Sha256 h;
  if (chain) h.update(chain->data(), chain->size());
  h.update(slice.data(), slice.size());
  return h.finish();
}

// The answer of a sliced load.
CommandResult slice_answer(std::optional<vault::Digest32> chain, std::optional<std::uint64_t> next,
                           std::optional<Stamp> stamp, std::string text, bool kept_differs = false) {
  BasisSlice out;
  out.kept = kept_differs;
  if (chain) out.chain = vault::to_hex(*chain);
  out.next = next;
  if (stamp) out.stamp = stamp_text(*stamp);
  out.text = std::move(text);
  return CommandResult::success(write_record(out));
}

// Whether a kept copy at `kept` holds another text than the one `stamp`
// names (no copy holds nothing to add back; one that cannot be read counts
// as the same, and the file as it is stands).
bool kept_differs(const fs::path& kept, const Stamp& stamp) {
  const vault::store::OpenedFile f = vault::store::open_regular_file(AT_FDCWD, kept.c_str(), false);
  if (f.fd < 0) return false;
  Sha256 hash;
  const int err = f.size == stamp.size ? hash_range(f.fd, 0, f.size, hash) : -1;
  ::close(f.fd);
  if (err > 0) return false;
  return err != 0 || hash.finish() != stamp.digest;
}

// A sliced load of the text of `fd` (`size` bytes; -1 and 0 when there is
// no file). From a byte inside the text: the slice there, the offset of the
// next one and `chain`, the digest of every slice so far, which the page
// hands back with the next call. From the end: the file is read through
// once more, slice by slice as it was handed out; only when that gives the
// chain the page holds were its slices all of this one text, and the answer
// is that text's stamp. So no slice but the end reads the whole file, and
// the answer holds no more than a slice.
CommandResult text_slice(int fd, std::uint64_t size, std::uint64_t from, const std::optional<vault::Digest32>& chain,
                         const fs::path* kept) {
  if (from < size) {
    const std::optional<std::uint64_t> end = slice_end(fd, from, size);
    if (!end) return fail(kChanged);
    if (*end == from) return fail(kNotUtf8);
    std::string text(static_cast<std::size_t>(*end - from), '\0');
    if (const int err = read_exact(fd, from, text.data(), text.size()); err != 0)
      return err > 0 ? fail(errno_text(err)) : fail(kChanged);
    // A slice starting inside a character: the text changed under the offset.
    if ((static_cast<unsigned char>(text[0]) & 0xC0) == 0x80) return fail(kChanged);
    if (!vault::encoding::is_valid_utf8(text)) return fail(kNotUtf8);
    const vault::Digest32 next_chain = chained(chain, text);
    return slice_answer(next_chain, *end, std::nullopt, std::move(text));
  }
  if (from > size) return fail(kChanged);
  Sha256 whole;
  std::optional<vault::Digest32> again;
  for (std::uint64_t at = 0; at < size;) {
    // A stretch where no character starts was never handed out (and the
    // pass would stand still on it).
    const std::optional<std::uint64_t> end = slice_end(fd, at, size);
    if (!end || *end == at) return fail(kChanged);
    Sha256 link;
    if (again) link.update(again->data(), again->size());
    const int err = read_range(fd, at, *end, [&](const char* p, std::size_t n) {
      whole.update(p, n);
      link.update(p, n);
    });
    if (err != 0) return err > 0 ? fail(errno_text(err)) : fail(kChanged);
    again = link.finish();
    at = *end;
  }
  if (again != chain) return fail(kChanged);
  // The slices handed out took blocks the heap keeps for another call; a
  // ledger load is rare, and what it took goes back now.
  startup::hand_back_free_memory();
  const Stamp stamp{size, whole.finish()};
  return slice_answer(std::nullopt, std::nullopt, stamp, "", kept != nullptr && kept_differs(*kept, stamp));
}

CommandResult basis_load(CommandContext& ctx, Args& args) {
  const Result<fs::path> file = basis_file(ctx.app, args.str(0));
  if (!file) return fail(file.error());
  const std::optional<std::uint64_t>& from = args.get<std::optional<std::uint64_t>>(1);
  const std::optional<std::string>& chain_text = args.get<std::optional<std::string>>(2);
  std::optional<vault::Digest32> chain;
  if (chain_text) {
    chain = read_digest(*chain_text);
    if (!chain) return fail(invalid_args_text("chain", "basis_load", "not a SHA-256 digest in lower-case hex"));
    if (!from || *from == 0) return fail(invalid_args_text("chain", "basis_load", "goes with a later slice only"));
  }
  if (from && *from > 0 && !chain) return fail(invalid_args_text("chain", "basis_load", "needed past the first slice"));
  const bool of_kept = args.get<std::optional<bool>>(3).value_or(false);
  if (of_kept && !from) return fail(invalid_args_text("kept", "basis_load", "goes with a sliced load only"));
  // The file's load ends by saying whether the kept copy holds another text;
  // the kept copy's own says nothing of the kind.
  const fs::path kept = kept_path(*file);
  const fs::path& path = of_kept ? kept : *file;
  const fs::path* compare = of_kept ? nullptr : &kept;
  // Only a regular file is a ledger: a FIFO planted under its name would
  // hold this call (and every cost-basis call queued behind it) for good, a
  // link to a device would be read until memory ran out.
  const vault::store::OpenedFile f = vault::store::open_regular_file(AT_FDCWD, path.c_str(), false);
  if (f.fd < 0) {
    // No file is the empty text.
    if (f.error == ENOENT) return from ? text_slice(-1, 0, *from, chain, compare) : CommandResult::success("");
    if (f.error == ELOOP) return fail(kLinked);
    if (f.other_kind && f.error != EISDIR) return fail(kNotRegularFile);
    return fail(errno_text(f.error));
  }
  // No more than the file held when opened.
  CommandResult out = from ? text_slice(f.fd, f.size, *from, chain, compare) : whole_text(f.fd, f.size);
  ::close(f.fd);
  return out;
}

// Whether `c` is white space between JSON tokens.
bool json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The byte before which new entries go in a stored ledger of `size` bytes
// (its closing bracket), and whether the array already holds an entry; or
// nothing when the file is not `size` bytes of one "[" … "]", blanks
// allowed before and after it, as any text editor leaves a final newline
// and a load reads the array through them.
struct ArrayEnd {
  std::uint64_t close = 0;
  bool empty = true;
};
std::optional<ArrayEnd> array_end(int fd, std::uint64_t size) {
  char buf[256];
  // The opening bracket, after any blanks.
  std::uint64_t open = 0;
  for (bool found = false; !found;) {
    if (open >= size) return std::nullopt;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size - open, sizeof buf));
    const ssize_t r = ::pread(fd, buf, n, static_cast<off_t>(open));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    for (ssize_t i = 0; i < r && !found; ++i, ++open) {
      if (buf[i] == '[')
        found = true;
      else if (!json_blank(buf[i]))
        return std::nullopt;
    }
  }
  // `open` is the byte after "[". From the end: blanks, "]", blanks, then
  // the last byte of the last entry or the opening bracket itself.
  std::uint64_t end = size;  // bytes before `end` not yet looked at
  std::optional<std::uint64_t> close;
  while (end > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(end, sizeof buf));
    const ssize_t r = ::pread(fd, buf, n, static_cast<off_t>(end - n));
    if (r < 0 && errno == EINTR) continue;
    if (r != static_cast<ssize_t>(n)) return std::nullopt;
    for (std::size_t i = n; i-- > 0;) {
      const char c = buf[i];
      const std::uint64_t at = end - n + i;
      if (json_blank(c)) continue;
      if (!close) {
        if (c != ']' || at < open) return std::nullopt;
        close = at;
        continue;
      }
      return ArrayEnd{*close, at + 1 == open};
    }
    end -= n;
  }
  return std::nullopt;
}

// Whether `entries` are JSON values joined by commas, at least one, read as
// strictly as command arguments are: else the stored array would no longer
// be JSON.
Result<void> check_entries(const std::string& entries) {
  std::string array;
  array.reserve(entries.size() + 2);
  array += '[';
  array += entries;
  array += ']';
  const auto doc = json_strict::parse(array);
  if (!doc) return fail(kBadEntries);
  if (doc->value.empty()) return fail(kNoEntries);
  return ok();
}

// Writes the kept copy of `name` by `write` (given the copy's name and its
// temporaries' stem). The save it follows has landed: a copy that cannot be
// written leaves the one before, which a load merely reads again.
template <class Write>
void keep_copy(const vault::store::DirectoryLock& lock, const std::string& name, Write write) {
  const std::string kept = name + ".kept";
  const std::string stem = kept + ".tmp";
  vault::store::remove_temporaries(lock.fd(), stem);
  (void)write(kept, stem);
}

// Adds `entries` (array elements joined by commas, checked) at the end of the
// stored array: the file must still be exactly the text `base` names, else
// the page reads it again and merges. Answers the stamp of the new text.
CommandResult extend_ledger(const vault::store::DirectoryLock& lock, const std::string& name, const std::string& stem,
                            const Stamp& base, const std::string& entries) {
  const vault::store::OpenedFile f = vault::store::open_regular_file(lock.fd(), name.c_str(), false);
  if (f.fd < 0) {
    if (f.error == ENOENT || f.other_kind) return fail(kNotExtended);
    return fail(errno_text(f.error));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{f.fd};
  const std::optional<ArrayEnd> end = f.size == base.size ? array_end(f.fd, f.size) : std::nullopt;
  if (!end) return fail(kNotExtended);
  // The text up to its closing bracket is also the start of the new text.
  Sha256 head;
  if (const int err = hash_range(f.fd, 0, end->close, head); err != 0)
    return err > 0 ? fail(errno_text(err)) : fail(kNotExtended);
  Sha256 whole(head);
  if (const int err = hash_range(f.fd, end->close, f.size, whole); err != 0)
    return err > 0 ? fail(errno_text(err)) : fail(kNotExtended);
  if (whole.finish() != base.digest) return fail(kNotExtended);
  std::string tail;
  tail.reserve(entries.size() + 2);
  if (!end->empty) tail += ',';
  tail += entries;
  tail += ']';
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size());
  if (const int err = vault::store::replace_file_extending(lock.fd(), name, stem, f.fd, end->close, bytes, 0666, false))
    return fail(errno_text(err));
  // The file opened is the text before the save, whatever has its name now.
  keep_copy(lock, name, [&](const std::string& kept, const std::string& kept_stem) {
    return vault::store::replace_file_extending(lock.fd(), kept, kept_stem, f.fd, end->close, bytes, 0666, false);
  });
  head.update(tail.data(), tail.size());
  return CommandResult::success(stamp_text({end->close + tail.size(), head.finish()}));
}

// Whether the file `name` is still the text `named` names (no file is the
// empty text).
Result<bool> still_named(const vault::store::DirectoryLock& lock, const std::string& name, const Stamp& named) {
  const vault::store::OpenedFile f = vault::store::open_regular_file(lock.fd(), name.c_str(), true);
  if (f.fd < 0) {
    if (f.error == ENOENT) return named == stamp_of("");
    if (f.other_kind) return false;
    return fail(errno_text(f.error));
  }
  Sha256 hash;
  const int err = f.size == named.size ? hash_range(f.fd, 0, f.size, hash) : -1;
  ::close(f.fd);
  if (err > 0) return fail(errno_text(err));
  return err == 0 && hash.finish() == named.digest;
}

CommandResult basis_save(CommandContext& ctx, Args& args) {
  const Result<fs::path> file = basis_file(ctx.app, args.str(0));
  if (!file) return fail(file.error());
  const fs::path& path = *file;
  const std::string& text = args.str(1);
  const std::optional<std::string>& base = args.get<std::optional<std::string>>(2);
  const std::optional<std::string>& replaces = args.get<std::optional<std::string>>(3);
  if (base && replaces) return fail(invalid_args_text("replaces", "basis_save", "a save given a base adds entries"));
  std::optional<Stamp> named;
  if (base || replaces) {
    named = read_stamp(base ? *base : *replaces);
    if (!named) return fail(invalid_args_text(base ? "base" : "replaces", "basis_save", kNotAStamp));
  }
  if (base) {
    if (const Result<void> checked = check_entries(text); !checked) return fail(checked.error());
  }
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
  if (struct stat st{}; ::fstatat(lock.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return fail(kLinked);
  if (base) return extend_ledger(lock, name, stem, *named, text);
  if (replaces) {
    const Result<bool> same = still_named(lock, name, *named);
    if (!same) return fail(same.error());
    if (!*same) return fail(kNotReplaced);
  }
  // Default permissions, no flush to disk: the ledger is also kept in the
  // page's own storage, and the rename alone keeps the old file whole.
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (const int err = vault::store::replace_file(lock.fd(), name, stem, bytes, 0666, false))
    return fail(errno_text(err));
  keep_copy(lock, name, [&](const std::string& kept, const std::string& kept_stem) {
    return vault::store::replace_file(lock.fd(), kept, kept_stem, bytes, 0666, false);
  });
  if (replaces) return CommandResult::success(stamp_text(stamp_of(text)));
  return CommandResult::success(nullptr);
}

}  // namespace

void add_basis_commands(std::vector<CommandSpec>& t) {
  t.push_back(
      {"basis_load",
       {arg::string("key"), arg::optional_u64("from"), arg::optional_string("chain"), arg::optional_boolean("kept")},
       Input::app,
       "string or record BasisSlice",
       Mode::queued,
       false,
       &basis_load});
  t.push_back(
      {"basis_save",
       {arg::string("key"), arg::string("json"), arg::optional_string("base"), arg::optional_string("replaces")},
       Input::app,
       "string or null",
       Mode::queued,
       false,
       &basis_save});
}

}  // namespace morv
