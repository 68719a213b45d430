// Whether a sweep's destination is one of the vault's own accounts: every
// account the accounts file lists (hidden ones included) and the key the
// held wallet signs with now. A sweep into one of them would move nothing
// out of reach of whoever holds the compromised phrase.
#pragma once

#include <filesystem>
#include <string_view>

namespace morv {

inline constexpr std::string_view kSafeIsOwnAccount =
    "the safe address is one of this vault's own accounts — nothing was sent";

// True when the 40 hex digits `id_hex` (any letter case) are the Cosmos id
// of a listed account of `vault_path` or equal `active_id_hex`.
bool is_own_cosmos_id(const std::filesystem::path& vault_path, std::string_view id_hex, std::string_view active_id_hex);

// True when the "0x" address `address` (any letter case) is the Ethereum
// address of a listed account of `vault_path` or equals `active_address`.
bool is_own_eth_address(const std::filesystem::path& vault_path, std::string_view address,
                        std::string_view active_address);

}  // namespace morv
