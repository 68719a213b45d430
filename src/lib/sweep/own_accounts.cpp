#include "lib/sweep/own_accounts.h"

#include "vault/accounts_ops.h"

namespace morv {
namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

template <class Field>
bool listed(const std::filesystem::path& vault_path, std::string_view value, Field field) {
  const auto accounts = vault::list_accounts(vault_path);
  if (!accounts) return false;
  for (const vault::AccountMeta& a : accounts->second)
    if (const auto* own = field(a); own && same_ignoring_case(*own, value)) return true;
  return false;
}

}  // namespace

bool is_own_cosmos_id(const std::filesystem::path& vault_path, std::string_view id_hex, std::string_view active_id_hex) {
  return same_ignoring_case(id_hex, active_id_hex) ||
         listed(vault_path, id_hex, [](const vault::AccountMeta& a) { return &a.cosmos_id_hex; });
}

bool is_own_eth_address(const std::filesystem::path& vault_path, std::string_view address,
                        std::string_view active_address) {
  return same_ignoring_case(address, active_address) ||
         listed(vault_path, address, [](const vault::AccountMeta& a) { return a.eth_addr ? &*a.eth_addr : nullptr; });
}

}  // namespace morv
