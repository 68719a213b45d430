/*
 * Reads and edits the account list and the safe addresses kept beside a vault, passing file access
 * to the store functions. The readers go straight to the store and take no lock here. Each writer
 * takes AccountsWriteLock before its first read of the accounts and holds it through the write, so
 * an edit is made on the list it just read. Refusals come before the write, so a refused change
 * stores nothing. Adding an account needs an unlocked Vault, setting a safe address needs the
 * password, and the other edits need neither.
 */
#include "vault/accounts_ops.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "scrubbed_stack.h"
#include "store/store_internal.h"
#include "vault/bech32.h"
#include "vault/encoding.h"
#include "vault/evm.h"
#include "vault/keys.h"
#include "vault/sealed.h"

namespace vault {

namespace fs = std::filesystem;

namespace {

// Folds only A to Z, independent of locale, so "0xAB" equals "0xab". Texts of different length are
// never equal, which also keeps the index into b in range.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The sort is stable: entries sharing an index, possible in a hand-edited file, keep their order.
void sort_by_index(std::vector<AccountMeta>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const AccountMeta& a, const AccountMeta& b) { return a.index < b.index; });
}

}  // namespace

// --------------------------------------------------------------- readers ----

std::optional<std::pair<std::uint32_t, std::vector<AccountMeta>>> list_accounts(const fs::path& vault_path) {
  return store::read_accounts(vault_path);
}

std::optional<store::SharedAccounts> list_accounts_shared(const fs::path& vault_path) {
  return store::read_accounts_shared(vault_path);
}

std::optional<SafeAddress> get_safe_address(const fs::path& vault_path) { return store::read_safe(vault_path); }

// Needs no password: the address is encoded from the account id the store reports for the active
// account. A missing id and a prefix that cannot be encoded both give AddressEncoding.
VaultResult<std::string> view_address(const fs::path& vault_path, std::string_view prefix) {
  auto id = store::view_active_account_id(vault_path);
  if (!id) return fail(VaultError(VaultError::Kind::AddressEncoding));
  auto address = address_from_id_bytes(*id, prefix);
  if (!address) return fail(VaultError(VaultError::Kind::AddressEncoding));
  return std::move(*address);
}

// --------------------------------------------------------------- writers ----

VaultResult<AccountMeta> Vault::add_account(const fs::path& vault_path, std::string_view label) const {
  // A single imported key has no seed from which further accounts could be derived.
  if (is_private_key()) return fail(VaultError(VaultError::Kind::SingleKeyVault));
  AccountsWriteLock writers(vault_path);

  std::vector<AccountMeta> list;
  std::uint32_t active = active_index;
  // Kept in 64 bits so that index 4294967295 gives 4294967296, which the range check below can
  // see, instead of wrapping to 0.
  std::uint64_t next = 0;
  if (auto read = store::read_accounts(vault_path)) {
    // The file's active index wins over the one this Vault has carried since it was unlocked, so
    // adding an account does not undo a later switch.
    active = read->first;
    list = std::move(read->second);
    // Takes the highest index plus one and leaves gaps unfilled: stored indexes 0, 1 and 4 give 5,
    // labelled "Account 6" when the label is blank.
    for (const AccountMeta& a : list) next = std::max<std::uint64_t>(next, std::uint64_t{a.index} + 1);
  }
  // An index past the last one BIP-32 can derive (hand-edited file) must not
  // wrap around onto an existing account.
  if (next > 0xffffffffULL) return fail(VaultError(VaultError::Kind::KeyDerivation));
  const auto n = static_cast<std::uint32_t>(next);

  // Both addresses are derived before the list is touched, so a failed derivation leaves the file
  // as it was.
  auto id = account_id_bytes_from_seed(secret, n);
  if (!id) return fail(id.error());
  auto eth = evm::eth_address_from_seed(secret, n);
  if (!eth) return fail(eth.error());

  AccountMeta entry;
  entry.index = n;
  entry.label = std::string(encoding::trim_unicode_space(label));
  if (entry.label.empty()) entry.label = "Account " + std::to_string(next + 1);
  entry.cosmos_id_hex = encoding::hex_encode(*id);
  entry.eth_addr = std::move(*eth);
  entry.hidden = false;
  list.push_back(entry);
  sort_by_index(list);
  if (Status s = store::write_accounts(vault_path, active, list); !s) return fail(to_vault_error(s));
  return entry;
}

VaultResult<void> set_account_label(const fs::path& vault_path, std::uint32_t index, std::string_view label) {
  AccountsWriteLock writers(vault_path);
  auto read = store::read_accounts(vault_path);
  if (!read) return VaultError(VaultError::Kind::AccountNotFound);
  auto& list = read->second;
  auto it = std::find_if(list.begin(), list.end(), [&](const AccountMeta& a) { return a.index == index; });
  if (it == list.end()) return VaultError(VaultError::Kind::AccountNotFound);
  // The label is stored as given, neither trimmed nor replaced when blank, unlike in add_account.
  it->label = std::string(label);
  if (Status s = store::write_accounts(vault_path, read->first, list); !s) return to_vault_error(s);
  return {};
}

VaultResult<void> set_account_hidden(const fs::path& vault_path, std::uint32_t index, bool hidden) {
  AccountsWriteLock writers(vault_path);
  auto read = store::read_accounts(vault_path);
  if (!read) return VaultError(VaultError::Kind::AccountNotFound);
  auto& [active, list] = *read;
  const bool present = std::any_of(list.begin(), list.end(), [&](const AccountMeta& a) { return a.index == index; });
  if (!present) return VaultError(VaultError::Kind::AccountNotFound);
  // Only hiding is restricted; showing an account again skips both checks. These refusals also
  // report AccountNotFound, so that error does not prove the index is absent.
  if (hidden) {
    if (index == active) return VaultError(VaultError::Kind::AccountNotFound);
    // Not implied by the check above, because the active index may belong to an entry that is
    // itself hidden or not in the list.
    const bool other_visible =
        std::any_of(list.begin(), list.end(), [&](const AccountMeta& a) { return a.index != index && !a.hidden; });
    if (!other_visible) return VaultError(VaultError::Kind::AccountNotFound);
  }
  for (AccountMeta& a : list)
    if (a.index == index) a.hidden = hidden;
  if (Status s = store::write_accounts(vault_path, active, list); !s) return to_vault_error(s);
  return {};
}

VaultResult<void> set_active_account(const fs::path& vault_path, std::uint32_t index) {
  AccountsWriteLock writers(vault_path);
  const std::optional<Status> written = store::write_active(vault_path, index);
  // Two layers of result: none means the index was not accepted, while a failed Status inside
  // means the write went wrong.
  if (!written) return VaultError(VaultError::Kind::AccountNotFound);
  if (!*written) return to_vault_error(*written);
  return {};
}

// Builds the whole record afresh and writes it once, after both addresses have passed. An absent
// or blank address leaves its field empty in that record; the earlier value is not carried over.
VaultResult<void> set_safe_address(std::string_view password, const fs::path& vault_path,
                                   const std::optional<std::string>& cosmos, const std::optional<std::string>& eth) {
  // Proof of the password only: opened on a stack of its own (wiped with
  // it), and the secret wiped and released there.
  const std::optional<StoreError> refused = detail::on_scrubbed_stack([&]() -> std::optional<StoreError> {
    auto secret = store::open(password, vault_path);
    if (!secret) return secret.error();
    return std::nullopt;
  });
  if (refused) return VaultError(*refused);
  // Taken only after the password check, so the slow Argon2id derivation does not hold up other
  // writers.
  AccountsWriteLock writers(vault_path);
  std::vector<AccountMeta> own;
  if (auto read = store::read_accounts(vault_path)) own = std::move(read->second);

  SafeAddress safe;
  if (cosmos) {
    std::string_view text = encoding::trim_unicode_space(*cosmos);
    if (!text.empty()) {
      auto data = account_id_from_bech32(text);
      if (!data) return data.error();
      // Bech32 can carry other lengths, such as 32-byte ids; only 20-byte account ids are
      // accepted.
      if (data->size() != 20) return VaultError(VaultError::Kind::AddressEncoding);
      const std::string hex = encoding::hex_encode(*data);
      // Compares the decoded id, not the text, so an own account written under another prefix is
      // still recognised.
      for (const AccountMeta& a : own)
        if (equal_ignoring_ascii_case(hex, a.cosmos_id_hex)) return VaultError(VaultError::Kind::SafeIsOwnAccount);
      safe.cosmos = std::string(text);
    }
  }
  if (eth) {
    std::string_view text = encoding::trim_unicode_space(*eth);
    if (!text.empty()) {
      // 42 characters are "0x" plus 40 hex digits. The length test comes first so that the two
      // prefix characters exist when they are read.
      if (text.size() != 42 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X') ||
          !std::all_of(text.begin() + 2, text.end(), [](char c) { return encoding::hex_digit(c) >= 0; }))
        return VaultError(VaultError::Kind::AddressEncoding);
      // Stored in one form: "0XAB..." becomes "0xab...", so mixed-case checksum spelling is not
      // kept.
      std::string value = "0x" + ascii_lower(text.substr(2));
      for (const AccountMeta& a : own)
        if (a.eth_addr && equal_ignoring_ascii_case(value, *a.eth_addr))
          return VaultError(VaultError::Kind::SafeIsOwnAccount);
      safe.eth = std::move(value);
    }
  }
  if (Status s = store::write_safe(vault_path, safe); !s) return to_vault_error(s);
  return {};
}

}  // namespace vault
