#include "vault/lifecycle.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <future>
#include <system_error>
#include <optional>
#include <string>
#include <vector>

#include "scrubbed_stack.h"
#include "store/store_internal.h"
#include "vault/accounts.h"
#include "vault/accounts_ops.h"
#include "vault/atomic_file.h"
#include "vault/bip39.h"
#include "vault/encoding.h"
#include "vault/evm.h"
#include "vault/keys.h"
#include "vault/locks.h"
#include "vault/sealed.h"

namespace vault {

namespace fs = std::filesystem;

namespace {

using session_recovery::VaultGenerationGuard;

bool path_exists(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// The exclusive lock of an import or a removal: none when a recovery record
// is present (RecoveryOutstanding) or the lock cannot be taken.
VaultResult<VaultGenerationGuard> lock_without_records(const fs::path& vault_path) {
  auto locked = session_recovery::lock_if_no_records(vault_path);
  if (!locked) return fail(VaultError(locked.error()));
  if (!locked->has_value()) return fail(VaultError(VaultError::Kind::RecoveryOutstanding));
  return std::move(**locked);
}

// Steps shared by both imports once the secret is in hand: seal it, then
// record account 0. The accounts write never fails the import: the vault is
// made once it is sealed, and the next unlock rebuilds a missing file.
VaultResult<void> seal_and_record(ByteView secret, std::string_view password, const fs::path& vault_path,
                                  std::string_view label) {
  VaultResult<AccountId> id = account_id_bytes_from_seed(secret, 0);
  if (!id) return id.error();
  if (Status s = store::seal_new(secret, password, vault_path, *id); !s) return to_vault_error(s);

  AccountMeta account;
  account.index = 0;
  account.label = std::string(label);
  account.cosmos_id_hex = encoding::hex_encode(*id);
  if (auto eth = evm::eth_address_from_seed(secret, 0)) account.eth_addr = std::move(*eth);
  AccountsWriteLock writers(vault_path);
  (void)store::write_accounts(vault_path, 0, {account});
  return {};
}

// Steps 1 to 3 of both imports: refuse an existing vault before anything
// else, then lock and ask again.
VaultResult<VaultGenerationGuard> lock_for_import(const fs::path& vault_path) {
  if (path_exists(vault_path)) return fail(VaultError(VaultError::Kind::AlreadyExists));
  auto guard = lock_without_records(vault_path);
  if (!guard) return guard;
  if (path_exists(vault_path)) return fail(VaultError(VaultError::Kind::AlreadyExists));
  return guard;
}

bool lists_account_zero(const std::vector<AccountMeta>& list) {
  return std::any_of(list.begin(), list.end(), [](const AccountMeta& a) { return a.index == 0; });
}

// True when the accounts file as read needs nothing filled in from the secret:
// it parses, lists account 0, and every account has its Ethereum address.
bool accounts_complete(const store::AccountsRead& read) {
  if (read.corrupt || !read.accounts) return false;
  const auto& list = read.accounts->second;
  return lists_account_zero(list) &&
         std::all_of(list.begin(), list.end(), [](const AccountMeta& a) { return a.eth_addr.has_value(); });
}

// The active index of the accounts file when it needs nothing filled in;
// none when it does.
std::optional<std::uint32_t> complete_accounts_active(const fs::path& vault_path) {
  const store::AccountsRead read = store::read_accounts_once(vault_path);
  if (!accounts_complete(read)) return std::nullopt;
  return read.accounts->first;
}

// Fills missing parts of the accounts file from the secret, reading it once
// under the writers' lock; returns its active index (0 when it gives none).
// Never fails the unlock; every write status is dropped.
std::uint32_t repair_accounts(const SecretBytes& secret, const fs::path& vault_path) {
  AccountsWriteLock writers(vault_path);
  store::AccountsRead read = store::read_accounts_once(vault_path);
  if (read.corrupt && !store::quarantine_bad_accounts(vault_path)) return 0;
  std::vector<AccountMeta> list;
  std::uint32_t write_active = 0;
  bool changed = false;
  if (read.accounts) {
    write_active = read.accounts->first;
    list = std::move(read.accounts->second);
  } else {
    changed = true;
  }

  if (!lists_account_zero(list)) {
    auto id = account_id_bytes_from_seed(secret, 0);
    auto eth = evm::eth_address_from_seed(secret, 0);
    if (id && eth) {
      AccountMeta a;
      a.index = 0;
      a.label = "Account 1";
      a.cosmos_id_hex = encoding::hex_encode(*id);
      a.eth_addr = std::move(*eth);
      list.push_back(std::move(a));
      changed = true;
    }
  }
  for (AccountMeta& a : list) {
    if (a.eth_addr) continue;
    if (auto eth = evm::eth_address_from_seed(secret, a.index)) {
      a.eth_addr = std::move(*eth);
      changed = true;
    }
  }
  if (!changed) return write_active;
  std::stable_sort(list.begin(), list.end(),
                   [](const AccountMeta& a, const AccountMeta& b) { return a.index < b.index; });
  (void)store::write_accounts(vault_path, write_active, list);
  return write_active;
}

VaultResult<SecretBytes> generate_mnemonic_here(std::uint64_t words) {
  if (words != 12 && words != 24) return fail(VaultError(VaultError::Kind::InvalidMnemonic));
  std::optional<SecretBytes> phrase = bip39::generate_phrase(static_cast<std::size_t>(words));
  if (!phrase) return fail(VaultError(VaultError::Kind::InvalidMnemonic));
  return std::move(*phrase);
}

VaultResult<void> import_mnemonic_here(std::string_view phrase, std::string_view password, const fs::path& vault_path) {
  auto guard = lock_for_import(vault_path);
  if (!guard) return guard.error();

  std::optional<SecretBytes> canonical = bip39::parse_phrase(phrase);
  if (!canonical) return VaultError(VaultError::Kind::InvalidMnemonic);
  std::optional<SecretArray<64>> seed = bip39::seed_from_phrase(canonical->view(), "");
  canonical->clear();
  if (!seed) return VaultError(VaultError::Kind::InvalidMnemonic);
  return seal_and_record(ByteView(seed->data(), seed->size()), password, vault_path, "Account 1");
  // The seed is wiped as it goes out of scope; the guard is released last.
}

VaultResult<void> import_private_key_here(std::string_view key_text, std::string_view password,
                                          const fs::path& vault_path) {
  auto guard = lock_for_import(vault_path);
  if (!guard) return guard.error();

  std::string_view hex = encoding::trim_unicode_space(key_text);
  if (hex.size() >= 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.remove_prefix(2);
  SecretBytes key(32);
  if (!encoding::hex_decode_into(hex, {key.data(), key.size()})) return VaultError(VaultError::Kind::InvalidMnemonic);
  if (!SigningKey::from_bytes(key.data())) return VaultError(VaultError::Kind::InvalidMnemonic);
  return seal_and_record(secret_view(key), password, vault_path, "Imported key");
}

VaultResult<Vault> unlock_here(std::string_view password, const fs::path& vault_path) {
  auto guard = session_recovery::lock_for_vault_access(vault_path);
  if (!guard) return fail(VaultError(guard.error()));

  // The accounts file needs no secret to be read: it is read, parsed and
  // checked on a second thread while the password is stretched, which at
  // thousands of accounts would otherwise add a good part of a derivation to
  // the unlock; the list is freed there too, and only its active index comes
  // back. Only a file that needs filling in is read again, under the
  // writers' lock. With no thread to be had it is read after the
  // derivation, as before.
  std::future<std::optional<std::uint32_t>> accounts;
  try {
    accounts = std::async(std::launch::async, [&vault_path] { return complete_accounts_active(vault_path); });
  } catch (const std::system_error&) {
  }
  auto secret = store::open(password, vault_path);
  if (!secret) return fail(VaultError(secret.error()));
  const std::optional<std::uint32_t> complete =
      accounts.valid() ? accounts.get() : complete_accounts_active(vault_path);

  const VaultError binding(SessionRecoveryError::Kind::DeviceBindingUnavailable);
  auto meta = store::vault_lifecycle_metadata(vault_path);
  if (!meta) return fail(binding);  // the secret is wiped on return
  std::optional<std::array<std::uint8_t, 32>> generation;
  std::optional<SecretArray<32>> root;
  if (meta->version >= 2) {
    auto key = store::derive_device_bound_subkey(vault_path, secret_view(*secret), bytes_of(store::kRecoveryRootLabel));
    if (!key) return fail(binding);
    root = std::move(*key);
    generation = meta->generation;
  }

  const std::uint32_t active = complete ? *complete : repair_accounts(*secret, vault_path);
  return Vault(std::move(*secret), active, generation, std::move(root));
}

VaultResult<void> change_password_here(std::string_view old_password, std::string_view new_password,
                                       const fs::path& vault_path) {
  auto guard = session_recovery::lock_for_vault_mutation(vault_path);
  if (!guard) return VaultError(guard.error());
  auto secret = store::open(old_password, vault_path);
  if (!secret) return VaultError(secret.error());
  VaultResult<AccountId> id = account_id_bytes_from_seed(*secret, 0);
  if (!id) return id.error();
  if (Status s = store::reseal(secret_view(*secret), new_password, vault_path, *id); !s) return to_vault_error(s);
  return {};
}

}  // namespace

bool exists(const fs::path& vault_path) { return path_exists(vault_path); }

// Each operation that handles the phrase, the password or the secret runs on
// a stack of its own, wiped before it returns (scrubbed_stack.h).
VaultResult<SecretBytes> generate_mnemonic(std::uint64_t words) {
  return detail::on_scrubbed_stack([&] { return generate_mnemonic_here(words); });
}

VaultResult<void> import_mnemonic(std::string_view phrase, std::string_view password, const fs::path& vault_path) {
  return detail::on_scrubbed_stack([&] { return import_mnemonic_here(phrase, password, vault_path); });
}

VaultResult<void> import_private_key(std::string_view key_text, std::string_view password, const fs::path& vault_path) {
  return detail::on_scrubbed_stack([&] { return import_private_key_here(key_text, password, vault_path); });
}

VaultResult<Vault> unlock(std::string_view password, const fs::path& vault_path) {
  return detail::on_scrubbed_stack([&] { return unlock_here(password, vault_path); });
}

VaultResult<void> change_password(std::string_view old_password, std::string_view new_password,
                                  const fs::path& vault_path) {
  return detail::on_scrubbed_stack([&] { return change_password_here(old_password, new_password, vault_path); });
}

VaultResult<void> forget(const fs::path& vault_path) {
  auto guard = lock_without_records(vault_path);
  if (!guard) return guard.error();
  // The sealed file leaves its name first, by a rename: when that fails
  // nothing has been overwritten, so a removal that cannot go through never
  // leaves a sealed file behind whose device key or accounts are already
  // gone. Once renamed, the shredder overwrites it under its temporary name.
  if (std::rename(vault_path.c_str(), store::tmp_path(vault_path).c_str()) != 0 && errno != ENOENT)
    return VaultError(StoreError::Io);
  AccountsWriteLock writers(vault_path);
  if (Status s = store::shred_and_remove(vault_path); !s) return to_vault_error(s);
  // The shredder treats the temporary names as best effort; here the
  // temporary name holds the sealed file, so it must be gone as well.
  std::error_code ec;
  if (fs::symlink_status(store::tmp_path(vault_path), ec).type() != fs::file_type::not_found)
    return VaultError(StoreError::Io);
  return {};
}

}  // namespace vault
