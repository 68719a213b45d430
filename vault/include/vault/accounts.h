// The accounts file (vault.accounts.json): the derived accounts with labels,
// ids, Ethereum addresses and hidden flags, the active index and the safe
// address. Plain JSON beside the sealed file; no secret ever enters it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vault/errors.h"

namespace vault {

// One account of the accounts file.
struct AccountMeta {
  std::uint32_t index = 0;
  std::string label;
  std::string cosmos_id_hex;            // 40 lower-case hex digits when written by the vault
  std::optional<std::string> eth_addr;  // EIP-55 "0x..." or none
  bool hidden = false;
  friend bool operator==(const AccountMeta&, const AccountMeta&) = default;
};

// The user's pre-set sweep targets.
struct SafeAddress {
  std::optional<std::string> cosmos;
  std::optional<std::string> eth;
  friend bool operator==(const SafeAddress&, const SafeAddress&) = default;
};

// The whole document.
struct AccountsFile {
  std::uint32_t active = 0;
  std::vector<AccountMeta> accounts;
  std::optional<SafeAddress> safe;
  friend bool operator==(const AccountsFile&, const AccountsFile&) = default;
};

}  // namespace vault

namespace vault::store {

namespace fs = std::filesystem;

// Strict reader: object or array form at every level, duplicate keys,
// missing required keys, out-of-range integers and trailing text refused.
std::optional<AccountsFile> parse_accounts(std::string_view text);
// Compact JSON, keys in declaration order, absent optionals as null.
Result<std::string, StoreError> serialize_accounts(const AccountsFile& file);

// (active, accounts) of P's accounts file; none when it is missing,
// unreadable, unparsable or holds no account.
std::optional<std::pair<std::uint32_t, std::vector<AccountMeta>>> read_accounts(const fs::path& vault_path);

// read_accounts without a copy of the list: the accounts are shared with
// what this process remembers of the file (at 10,000 accounts a copy costs
// more than the part of it a caller reads).
struct SharedAccounts {
  std::uint32_t active = 0;
  std::shared_ptr<const std::vector<AccountMeta>> accounts;
};
std::optional<SharedAccounts> read_accounts_shared(const fs::path& vault_path);

// One read of P's accounts file, answering what accounts_corrupt and
// read_accounts would answer for it.
struct AccountsRead {
  bool corrupt = false;
  std::optional<std::pair<std::uint32_t, std::vector<AccountMeta>>> accounts;
};
AccountsRead read_accounts_once(const fs::path& vault_path);

// The active index of read_accounts, 0 when that gives none.
std::uint32_t accounts_active(const fs::path& vault_path);

// True when the accounts file exists and is readable but does not parse.
bool accounts_corrupt(const fs::path& vault_path);

// Moves the accounts file to its quarantine name (replacing an older copy).
// Absent file: success. Fails with Io when the rename fails.
Status quarantine_bad_accounts(const fs::path& vault_path);

// The stored safe address; none when the file is missing, unreadable,
// unparsable, or stores none.
std::optional<SafeAddress> read_safe(const fs::path& vault_path);

// Writes (active, accounts) keeping the stored safe address. An existing file
// that cannot be read or parsed is first kept under the quarantine name; fails
// with Io when that or the write fails, Corrupt when serialisation fails.
Status write_accounts(const fs::path& vault_path, std::uint32_t active, const std::vector<AccountMeta>& accounts);

// Makes `index` the active index, everything else kept as stored, in one
// read of the file. None (nothing written) when the file is missing,
// unreadable, unparsable or lists no account of that index; else the status
// of the write (Io, or Corrupt when serialisation fails). While the file
// holds exactly the bytes this process last wrote to it, their active index
// is patched instead of parsing them again: the same bytes are written.
std::optional<Status> write_active(const fs::path& vault_path, std::uint32_t index);

// Replaces the stored safe address. Fails with Io when the file is missing or
// unreadable or the write fails, Corrupt when it does not parse.
Status write_safe(const fs::path& vault_path, const SafeAddress& safe);

// The active account's Cosmos id from the accounts file, else account 0's id
// from the sealed file's "addr"; none when neither yields valid hex.
std::optional<std::vector<std::uint8_t>> view_active_account_id(const fs::path& vault_path);

}  // namespace vault::store
