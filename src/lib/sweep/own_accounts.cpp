/*
 * Compares a sweep's destination with the active account first and, only when that differs, with
 * the accounts the vault's file lists. Both public checks share one search and differ in the field
 * they hand it.
 */
#include "lib/sweep/own_accounts.h"

#include "lib/core/ascii.h"
#include "vault/accounts_ops.h"

namespace morv {
namespace {

// `field` returns a pointer to the account's text, or null when the account has none, which skips
// it. The pointers reach into `accounts`, which outlives the loop.
template <class Field>
bool listed(const std::filesystem::path& vault_path, std::string_view value, Field field) {
  const auto accounts = vault::list_accounts(vault_path);
  if (!accounts) return false;
  for (const vault::AccountMeta& a : accounts->second)
    if (const auto* own = field(a); own && equal_ignoring_ascii_case(*own, value)) return true;
  return false;
}

}  // namespace

bool is_own_cosmos_id(const std::filesystem::path& vault_path, std::string_view id_hex,
                      std::string_view active_id_hex) {
  return equal_ignoring_ascii_case(id_hex, active_id_hex) ||
         listed(vault_path, id_hex, [](const vault::AccountMeta& a) { return &a.cosmos_id_hex; });
}

bool is_own_eth_address(const std::filesystem::path& vault_path, std::string_view address,
                        std::string_view active_address) {
  return equal_ignoring_ascii_case(address, active_address) ||
         listed(vault_path, address, [](const vault::AccountMeta& a) { return a.eth_addr ? &*a.eth_addr : nullptr; });
}

}  // namespace morv
