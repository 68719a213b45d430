// The user's accounts and safe address, kept in the accounts file beside the
// sealed vault: list, add, rename, hide or unhide, select, the active
// account's address without unlocking, and the safe address.
//
// Every writer of the accounts file (these operations, the imports and the
// unlock repair) holds AccountsWriteLock for its read-modify-write, so two
// running instances never interleave writes of that file or lose each
// other's change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vault/accounts.h"
#include "vault/atomic_file.h"
#include "vault/errors.h"
#include "vault/vault.h"

namespace vault {

// Exclusive advisory lock over the writers of P's accounts file (a flock on
// the vault's directory, apart from the lifecycle lock file, so it may be
// taken while a lifecycle guard is held). Waits without time-out. When the
// directory cannot be opened nothing is locked: the write that follows
// reports its own failure.
class AccountsWriteLock {
 public:
  explicit AccountsWriteLock(const std::filesystem::path& vault_path) : lock_(vault_path.parent_path()) {}

 private:
  store::DirectoryLock lock_;
};

// (active index, accounts in file order); none when the accounts file is
// missing, unreadable, unparsable or lists no account. Never fails.
std::optional<std::pair<std::uint32_t, std::vector<AccountMeta>>> list_accounts(
    const std::filesystem::path& vault_path);
// The same without a copy of the list (store::read_accounts_shared).
std::optional<store::SharedAccounts> list_accounts_shared(const std::filesystem::path& vault_path);

// The stored safe address; none when nothing is stored or the file cannot be
// read. Never fails.
std::optional<SafeAddress> get_safe_address(const std::filesystem::path& vault_path);

// Renames account `index` to `label` exactly as given. AccountNotFound when
// the file or the entry is missing; Store when the write fails.
VaultResult<void> set_account_label(const std::filesystem::path& vault_path, std::uint32_t index,
                                    std::string_view label);

// Hides or unhides account `index`. AccountNotFound when the file or the
// entry is missing, or when hiding the active account or the last visible
// one; Store when the write fails.
VaultResult<void> set_account_hidden(const std::filesystem::path& vault_path, std::uint32_t index, bool hidden);

// Makes account `index` (hidden or not) the file's active account.
// AccountNotFound when the file or the entry is missing; Store when the
// write fails.
VaultResult<void> set_active_account(const std::filesystem::path& vault_path, std::uint32_t index);

// The active account's bech32 address under `prefix`, from the plain files
// (no password). AddressEncoding when no account id can be read or the
// prefix is refused.
VaultResult<std::string> view_address(const std::filesystem::path& vault_path, std::string_view prefix);

// Stores the safe address after the password has opened P (on a stack of
// its own, wiped before it returns, as in lifecycle.h). Blank or absent
// parts are none. Store for the sealed file or the write, AddressEncoding for
// a malformed address, SafeIsOwnAccount for one of the vault's own accounts.
VaultResult<void> set_safe_address(std::string_view password, const std::filesystem::path& vault_path,
                                   const std::optional<std::string>& cosmos, const std::optional<std::string>& eth);

}  // namespace vault
