// An accounts file of any size for the benchmarks: `count` accounts with ids
// and addresses of the real shape, account 0 active.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "vault/accounts.h"

namespace benchfix {

inline void write_accounts(const std::filesystem::path& vault_path, int count) {
  std::vector<vault::AccountMeta> list(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    char id[48], eth[48];
    std::snprintf(id, sizeof id, "%040x", 0x5eed0000 + i);
    std::snprintf(eth, sizeof eth, "0x%040x", 0xe7e00000 + i);
    list[i].index = static_cast<std::uint32_t>(i);
    list[i].label = "Account " + std::to_string(i + 1);
    list[i].cosmos_id_hex = id;
    list[i].eth_addr = std::string(eth);
  }
  std::filesystem::create_directories(vault_path.parent_path());
  if (!vault::store::write_accounts(vault_path, 0, list)) {
    std::fprintf(stderr, "cannot write the accounts file\n");
    std::abort();
  }
}

}  // namespace benchfix
