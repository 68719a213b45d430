#include "vault/accounts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
bool read_record(const Json& j, const char* const* names, std::size_t declared,
                 std::size_t required, Visit&& visit) {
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
      case 0: return read_u32(v, out.index);
      case 1: return detail::take_string(v, out.label);
      case 2: return detail::take_string(v, out.cosmos_id_hex);
      case 3: return detail::take_optional_string(v, out.eth_addr);
      default: return read_bool(v, out.hidden);
    }
  });
}

bool read_accounts_file(const Json& j, AccountsFile& out) {
  static const char* const kNames[] = {"active", "accounts", "safe"};
  return read_record(j, kNames, 3, 2, [&](std::size_t i, const Json& v) {
    switch (i) {
      case 0: return read_u32(v, out.active);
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
// while the file still holds exactly this text a read copies them instead of
// parsing megabytes of accounts again (the unlock's own read leaves them for
// the account list the page asks for next), and a selection in a text this
// process wrote, which changes only the number after "{"active":", patches
// that number instead of parsing and re-encoding them. Any other content,
// even one byte, is parsed again.
struct Known {
  fs::path file;
  std::string text;
  bool written = false;                        // by this process, as serialize_accounts writes
  std::uint32_t active = 0;                    // as `text` has it
  std::shared_ptr<const AccountsFile> parsed;  // its `active` is not read
};

constexpr std::string_view kActiveKey = "{\"active\":";

std::mutex known_mutex;
std::optional<Known> known;

void remember(const fs::path& file, std::string text, bool written, AccountsFile parsed) {
  const std::uint32_t active = parsed.active;
  auto shared = std::make_shared<const AccountsFile>(std::move(parsed));
  std::lock_guard lock(known_mutex);
  known = Known{file, std::move(text), written, active, std::move(shared)};
}

void forget_known() {
  std::lock_guard lock(known_mutex);
  known.reset();
}

// What `text`, as just read from `file`, parses to: the remembered accounts
// when it is the remembered text, else parsed now and remembered.
std::optional<AccountsFile> parse_read(const fs::path& file, std::string text) {
  std::shared_ptr<const AccountsFile> hit;
  std::uint32_t active = 0;
  {
    std::lock_guard lock(known_mutex);
    if (known && known->file == file && known->text == text) {
      hit = known->parsed;
      active = known->active;
    }
  }
  if (hit) {
    AccountsFile out = *hit;  // copied outside the lock
    out.active = active;
    return out;
  }
  std::optional<AccountsFile> parsed = parse_accounts(text);
  if (parsed) remember(file, std::move(text), false, *parsed);
  return parsed;
}

std::optional<AccountsFile> load(const fs::path& vault_path) {
  const fs::path p = accounts_path(vault_path);
  auto text = detail::read_file(p);
  if (!text) return std::nullopt;
  return parse_read(p, std::move(*text));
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
// bytes are the ones last written but the index is not listed; none when the
// bytes are not known and must be parsed.
std::optional<bool> patch_remembered(const fs::path& path, std::string& current, std::uint32_t index) {
  std::lock_guard lock(known_mutex);
  if (!known || !known->written || known->file != path || known->text != current) return std::nullopt;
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

std::optional<std::pair<std::uint32_t, std::vector<AccountMeta>>> read_accounts(
    const fs::path& vault_path) {
  auto file = load(vault_path);
  if (!file || file->accounts.empty()) return std::nullopt;
  return std::make_pair(file->active, std::move(file->accounts));
}

AccountsRead read_accounts_once(const fs::path& vault_path) {
  AccountsRead out;
  const fs::path p = accounts_path(vault_path);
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
  auto pair = read_accounts(vault_path);
  return pair ? pair->first : 0;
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

Status write_accounts(const fs::path& vault_path, std::uint32_t active,
                      const std::vector<AccountMeta>& accounts) {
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
  if (const std::optional<bool> patched = patch_remembered(path, *current, index)) {
    if (!*patched) return std::nullopt;
    Status written = write_sealed(path, *current);
    std::lock_guard lock(known_mutex);
    if (written && known && known->file == path) {
      known->text = std::move(*current);
      known->active = index;
    } else {
      known.reset();
    }
    return written;
  }
  std::optional<AccountsFile> file = parse_read(path, std::move(*current));
  if (!file) return std::nullopt;
  const bool listed = std::any_of(file->accounts.begin(), file->accounts.end(),
                                  [&](const AccountMeta& a) { return a.index == index; });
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
  if (auto pair = read_accounts(vault_path)) {
    for (const AccountMeta& a : pair->second) {
      if (a.index == pair->first) return encoding::hex_decode(a.cosmos_id_hex);
    }
  }
  auto text = detail::read_file(vault_path);
  if (!text) return std::nullopt;
  auto record = parse_sealed(*text);
  if (!record || !record->addr) return std::nullopt;
  return encoding::hex_decode(*record->addr);
}

}  // namespace vault::store
