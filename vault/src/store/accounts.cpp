#include "vault/accounts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <memory>
#include <mutex>

#include "store/store_internal.h"
#include "vault/atomic_file.h"
#include "vault/sealed.h"

namespace vault::store {

namespace {

using Json = json_strict::Json;

bool read_u32(const Json& j, std::uint32_t& out) {
  std::uint64_t v = 0;
  if (!detail::take_unsigned(j, 0xffffffffULL, v)) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

bool read_bool(const Json& j, bool& out) {
  if (!j.is_boolean()) return false;
  out = j.get<bool>();
  return true;
}

// A record's fields, in declaration order, with how many are required.
// `visit(i, value)` reads field i; absent optional fields keep their defaults.
template <class Visit>
bool read_record(const Json& j, const char* const* names, std::size_t declared, std::size_t required, Visit&& visit) {
  if (j.is_array()) {
    if (j.size() < required || j.size() > declared) return false;
    for (std::size_t i = 0; i < j.size(); ++i)
      if (!visit(i, j[i])) return false;
    return true;
  }
  if (!j.is_object()) return false;
  for (std::size_t i = 0; i < declared; ++i) {
    auto it = j.find(names[i]);
    if (it == j.end()) {
      if (i < required) return false;
      continue;
    }
    if (!visit(i, *it)) return false;
  }
  return true;
}

bool read_safe_address(const Json& j, SafeAddress& out) {
  static const char* const kNames[] = {"cosmos", "eth"};
  return read_record(j, kNames, 2, 0, [&](std::size_t i, const Json& v) {
    return detail::take_optional_string(v, i == 0 ? out.cosmos : out.eth);
  });
}

bool read_account(const Json& j, AccountMeta& out) {
  static const char* const kNames[] = {"index", "label", "cosmos_id_hex", "eth_addr", "hidden"};
  return read_record(j, kNames, 5, 3, [&](std::size_t i, const Json& v) {
    switch (i) {
      case 0:
        return read_u32(v, out.index);
      case 1:
        return detail::take_string(v, out.label);
      case 2:
        return detail::take_string(v, out.cosmos_id_hex);
      case 3:
        return detail::take_optional_string(v, out.eth_addr);
      default:
        return read_bool(v, out.hidden);
    }
  });
}

bool read_accounts_file(const Json& j, AccountsFile& out) {
  static const char* const kNames[] = {"active", "accounts", "safe"};
  return read_record(j, kNames, 3, 2, [&](std::size_t i, const Json& v) {
    switch (i) {
      case 0:
        return read_u32(v, out.active);
      case 1: {
        if (!v.is_array()) return false;
        out.accounts.clear();
        for (const Json& e : v)
          if (!read_account(e, out.accounts.emplace_back())) return false;
        return true;
      }
      default:
        if (v.is_null()) {
          out.safe.reset();
          return true;
        }
        return read_safe_address(v, out.safe.emplace());
    }
  });
}

bool exists_nofollow(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// The text this process last read from or wrote to an accounts file, with
// what it parses to. The same bytes always parse to the same accounts, so
// while the file still holds exactly this text (compared with the file a
// piece at a time) a read copies or shares them instead of parsing megabytes
// of accounts again (the unlock's own read leaves them for the account list
// the page asks for next), and a selection in a text this
// process wrote, which changes only the number after "{"active":", patches
// that number instead of parsing and re-encoding them. Any other content,
// even one byte, is parsed again.
struct Known {
  fs::path file;
  std::shared_ptr<const std::string> text;
  bool written = false;                        // by this process, as serialize_accounts writes
  std::uint32_t active = 0;                    // as `text` has it
  std::shared_ptr<const AccountsFile> parsed;  // its `active` is not read
};

constexpr std::string_view kActiveKey = "{\"active\":";

std::mutex known_mutex;
std::optional<Known> known;

std::shared_ptr<const AccountsFile> remember(const fs::path& file, std::string text, bool written,
                                             AccountsFile parsed) {
  const std::uint32_t active = parsed.active;
  auto shared = std::make_shared<const AccountsFile>(std::move(parsed));
  auto kept = std::make_shared<const std::string>(std::move(text));
  std::lock_guard lock(known_mutex);
  known = Known{file, std::move(kept), written, active, shared};
  return shared;
}

void forget_known() {
  std::lock_guard lock(known_mutex);
  known.reset();
}

// Parsed accounts with the active index their text names (the parsed
// copy's own is not read).
struct SharedFile {
  std::uint32_t active = 0;
  std::shared_ptr<const AccountsFile> parsed;
};

// Whether the regular file at `path` holds exactly `text`, compared a piece
// at a time: a list that has not changed is checked without a copy of its
// megabytes.
bool file_holds(const fs::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == text.size();
  char piece[16 << 10];
  std::size_t at = 0;
  while (same) {
    const ssize_t n = ::read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      same = n == 0 && at == text.size();
      break;
    }
    const auto got = static_cast<std::size_t>(n);
    same = got <= text.size() - at && std::memcmp(piece, text.data() + at, got) == 0;
    at += got;
  }
  ::close(fd);
  return same;
}

// The remembered accounts of `file` while it still holds the remembered
// text; none otherwise.
std::optional<SharedFile> unchanged_known(const fs::path& file) {
  std::shared_ptr<const std::string> text;
  SharedFile out;
  {
    std::lock_guard lock(known_mutex);
    if (!known || known->file != file) return std::nullopt;
    text = known->text;
    out = {known->active, known->parsed};
  }
  if (!file_holds(file, *text)) return std::nullopt;
  return out;
}

// What `text`, as just read from `file`, parses to: the remembered accounts
// when it is the remembered text, else parsed now and remembered.
std::optional<SharedFile> parse_read_shared(const fs::path& file, std::string text) {
  {
    std::lock_guard lock(known_mutex);
    if (known && known->file == file && *known->text == text) return SharedFile{known->active, known->parsed};
  }
  std::optional<AccountsFile> parsed = parse_accounts(text);
  if (!parsed) return std::nullopt;
  const std::uint32_t active = parsed->active;
  return SharedFile{active, remember(file, std::move(text), false, std::move(*parsed))};
}

// A copy of a shared parse, with its active index.
AccountsFile copy_of(const SharedFile& shared) {
  AccountsFile out = *shared.parsed;
  out.active = shared.active;
  return out;
}

std::optional<AccountsFile> parse_read(const fs::path& file, std::string text) {
  std::optional<SharedFile> shared = parse_read_shared(file, std::move(text));
  if (!shared) return std::nullopt;
  return copy_of(*shared);
}

// The accounts file of P, shared with what is remembered of it.
std::optional<SharedFile> load_shared(const fs::path& vault_path) {
  const fs::path p = accounts_path(vault_path);
  if (std::optional<SharedFile> same = unchanged_known(p)) return same;
  auto text = detail::read_file(p);
  if (!text) return std::nullopt;
  return parse_read_shared(p, std::move(*text));
}

std::optional<AccountsFile> load(const fs::path& vault_path) {
  std::optional<SharedFile> shared = load_shared(vault_path);
  if (!shared) return std::nullopt;
  return copy_of(*shared);
}

// Writes `text`, the encoding of `file`, to the accounts file and remembers
// both; a failed write forgets what was remembered.
Status write_remembered(const fs::path& path, std::string text, AccountsFile file) {
  Status written = write_sealed(path, text);
  if (written)
    remember(path, std::move(text), true, std::move(file));
  else
    forget_known();
  return written;
}

// `current` (the file's bytes as just read) with `index` as its active index,
// when they are the bytes last written there and list that index: then the
// answer is what parsing and encoding them again would give. False when the
// bytes are not known and must be parsed. `matched` is the remembered text
// the bytes were matched with.
std::optional<bool> patch_remembered(const fs::path& path, std::string& current, std::uint32_t index,
                                     std::shared_ptr<const std::string>& matched) {
  std::lock_guard lock(known_mutex);
  if (!known || !known->written || known->file != path || *known->text != current) return std::nullopt;
  matched = known->text;
  const auto& list = known->parsed->accounts;
  if (std::none_of(list.begin(), list.end(), [&](const AccountMeta& a) { return a.index == index; })) return false;
  const std::size_t end = current.find(',', kActiveKey.size());
  if (current.compare(0, kActiveKey.size(), kActiveKey) != 0 || end == std::string::npos) return std::nullopt;
  current.replace(kActiveKey.size(), end - kActiveKey.size(), std::to_string(index));
  return true;
}

}  // namespace

std::optional<AccountsFile> parse_accounts(std::string_view text) {
  auto parsed = detail::parse_json_file(text);
  if (!parsed) return std::nullopt;
  AccountsFile file;
  if (!read_accounts_file(*parsed, file)) return std::nullopt;
  return file;
}

// Written straight into the text, byte for byte as the JSON library writes
// the same document: building the library's tree first cost most of a write
// at 10,000 accounts.
Result<std::string, StoreError> serialize_accounts(const AccountsFile& file) {
  std::string out;
  out.reserve(64 + file.accounts.size() * 160);
  bool ok = true;  // false once a text is not valid UTF-8, which the library refuses too
  auto text = [&](std::string_view s) {
    ok = ok && encoding::is_valid_utf8(s);
    encoding::append_json_string(out, s);
  };
  auto optional_text = [&](const std::optional<std::string>& s) {
    if (s)
      text(*s);
    else
      out += "null";
  };
  out += "{\"active\":";
  out += std::to_string(file.active);
  out += ",\"accounts\":[";
  for (std::size_t i = 0; i < file.accounts.size(); ++i) {
    const AccountMeta& a = file.accounts[i];
    out += i == 0 ? "{\"index\":" : ",{\"index\":";
    out += std::to_string(a.index);
    out += ",\"label\":";
    text(a.label);
    out += ",\"cosmos_id_hex\":";
    text(a.cosmos_id_hex);
    out += ",\"eth_addr\":";
    optional_text(a.eth_addr);
    out += a.hidden ? ",\"hidden\":true}" : ",\"hidden\":false}";
  }
  out += "],\"safe\":";
  if (file.safe) {
    out += "{\"cosmos\":";
    optional_text(file.safe->cosmos);
    out += ",\"eth\":";
    optional_text(file.safe->eth);
    out += '}';
  } else {
    out += "null";
  }
  out += '}';
  if (!ok) return StoreError::Corrupt;
  return out;
}

std::optional<std::pair<std::uint32_t, std::vector<AccountMeta>>> read_accounts(const fs::path& vault_path) {
  auto file = load(vault_path);
  if (!file || file->accounts.empty()) return std::nullopt;
  return std::make_pair(file->active, std::move(file->accounts));
}

std::optional<SharedAccounts> read_accounts_shared(const fs::path& vault_path) {
  std::optional<SharedFile> file = load_shared(vault_path);
  if (!file || file->parsed->accounts.empty()) return std::nullopt;
  return SharedAccounts{file->active,
                        std::shared_ptr<const std::vector<AccountMeta>>(file->parsed, &file->parsed->accounts)};
}

AccountsRead read_accounts_once(const fs::path& vault_path) {
  AccountsRead out;
  const fs::path p = accounts_path(vault_path);
  if (const std::optional<SharedFile> same = unchanged_known(p)) {
    if (!same->parsed->accounts.empty()) out.accounts.emplace(same->active, same->parsed->accounts);
    return out;
  }
  auto text = detail::read_file(p);
  if (!text) return out;
  auto file = parse_read(p, std::move(*text));
  if (!file) {
    out.corrupt = true;
    return out;
  }
  if (!file->accounts.empty()) out.accounts.emplace(file->active, std::move(file->accounts));
  return out;
}

std::uint32_t accounts_active(const fs::path& vault_path) {
  auto shared = read_accounts_shared(vault_path);
  return shared ? shared->active : 0;
}

bool accounts_corrupt(const fs::path& vault_path) {
  const fs::path p = accounts_path(vault_path);
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return false;
  auto text = detail::read_file(p);
  if (!text) return false;
  return !parse_read(p, std::move(*text)).has_value();
}

Status quarantine_bad_accounts(const fs::path& vault_path) {
  const fs::path p = accounts_path(vault_path);
  if (!exists_nofollow(p)) return {};
  const fs::path bad = accounts_quarantine_path(vault_path);
  (void)::unlink(bad.c_str());
  if (::rename(p.c_str(), bad.c_str()) != 0) return StoreError::Io;
  return {};
}

std::optional<SafeAddress> read_safe(const fs::path& vault_path) {
  auto file = load(vault_path);
  if (!file) return std::nullopt;
  return file->safe;
}

Status write_accounts(const fs::path& vault_path, std::uint32_t active, const std::vector<AccountMeta>& accounts) {
  const fs::path p = accounts_path(vault_path);
  AccountsFile file;
  file.active = active;
  file.accounts = accounts;
  std::optional<AccountsFile> current = load(vault_path);
  if (current) {
    file.safe = current->safe;
  } else if (exists_nofollow(p)) {
    // The file is there but cannot be read or parsed: keep it (labels, safe
    // address) under the quarantine name instead of overwriting it.
    Status kept = quarantine_bad_accounts(vault_path);
    if (!kept) return kept;
  }
  auto text = serialize_accounts(file);
  if (!text) return text.error();
  return write_remembered(p, std::move(*text), std::move(file));
}

std::optional<Status> write_active(const fs::path& vault_path, std::uint32_t index) {
  const fs::path path = accounts_path(vault_path);
  std::optional<std::string> current = detail::read_file(path);
  if (!current) return std::nullopt;
  std::shared_ptr<const std::string> matched;
  if (const std::optional<bool> patched = patch_remembered(path, *current, index, matched)) {
    if (!*patched) return std::nullopt;
    Status written = write_sealed(path, *current);
    std::lock_guard lock(known_mutex);
    // The patched text goes with the accounts it was matched with: when a
    // read of another text (another writer's, which ignored the lock) was
    // remembered meanwhile, both are forgotten instead.
    if (written && known && known->file == path && known->text == matched) {
      known->text = std::make_shared<const std::string>(std::move(*current));
      known->active = index;
    } else {
      known.reset();
    }
    return written;
  }
  std::optional<AccountsFile> file = parse_read(path, std::move(*current));
  if (!file) return std::nullopt;
  const bool listed =
      std::any_of(file->accounts.begin(), file->accounts.end(), [&](const AccountMeta& a) { return a.index == index; });
  if (!listed) return std::nullopt;
  file->active = index;
  auto text = serialize_accounts(*file);
  if (!text) return Status(text.error());
  return write_remembered(path, std::move(*text), std::move(*file));
}

Status write_safe(const fs::path& vault_path, const SafeAddress& safe) {
  const fs::path p = accounts_path(vault_path);
  auto text = detail::read_file(p);
  if (!text) return StoreError::Io;
  auto file = parse_read(p, std::move(*text));
  if (!file) return StoreError::Corrupt;
  file->safe = safe;
  auto out = serialize_accounts(*file);
  if (!out) return out.error();
  return write_remembered(p, std::move(*out), std::move(*file));
}

std::optional<std::vector<std::uint8_t>> view_active_account_id(const fs::path& vault_path) {
  if (auto shared = read_accounts_shared(vault_path)) {
    for (const AccountMeta& a : *shared->accounts) {
      if (a.index == shared->active) return encoding::hex_decode(a.cosmos_id_hex);
    }
  }
  auto text = detail::read_file(vault_path);
  if (!text) return std::nullopt;
  auto record = parse_sealed(*text);
  if (!record || !record->addr) return std::nullopt;
  return encoding::hex_decode(*record->addr);
}

}  // namespace vault::store
