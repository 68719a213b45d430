// What the Ethereum command and sweep tests share: the test wallet, the
// endpoint hosts, a short request deadline, a held session token and a stored
// safe address.
#pragma once

#include <morv/hosts.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "lib/eth/rpc.h"
#include "support/command_harness.h"
#include "support/mock_eth_node.h"
#include "vault/accounts.h"

namespace morv::test {

inline constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// Account 0 of kPhrase on the Ethereum path, EIP-55 and lower case.
inline constexpr std::string_view kPhraseEth = "0x9858EfFD232B4033E47d90003D41EC34EcaEda94";
inline constexpr std::string_view kPhraseEthLower = "0x9858effd232b4033e47d90003d41ec34ecaeda94";

inline const std::string kPrimaryHost(hosts::eth_rpc_host);
inline const std::string kBackupHost(hosts::eth_backup_rpc_host);
inline const std::string kPolygonHost(hosts::polygon_rpc_host);

// The wallet with the three nodes it may reach: the primary, the backup and
// the public Polygon node.
struct EthWorld {
  TempRoot root;
  MockEthNode primary{{kPrimaryHost}};
  MockEthNode backup{{kBackupHost}};
  MockEthNode polygon{{kPolygonHost}};
  CommandRunner w{root.data(), {&primary.service(), &backup.service(), &polygon.service()}};

  EthWorld() {
    primary.set_chain_id(1);
    backup.set_chain_id(1);
    polygon.set_chain_id(137);
  }
  // Every node, the same account state on each.
  void set_account(const std::string& address, const MockEthAccount& a) {
    for (MockEthNode* n : {&primary, &backup, &polygon}) n->set_account(address, a);
  }
  std::size_t requests_to_all() const {
    return primary.requests().size() + backup.requests().size() + polygon.requests().size();
  }
};

// A short deadline for every eth_rpc request while it lives.
struct RpcDeadline {
  explicit RpcDeadline(std::chrono::milliseconds d) { set_eth_rpc_deadline_for_testing(d); }
  ~RpcDeadline() { set_eth_rpc_deadline_for_testing(std::nullopt); }
  RpcDeadline(const RpcDeadline&) = delete;
  RpcDeadline& operator=(const RpcDeadline&) = delete;
};

// A valid session token held in the state, as a login leaves it.
inline void hold_session(CommandRunner& w, std::string_view token) {
  const std::uint64_t expiry = w.clock().unix_seconds() + 3'600;
  w.state().with_eth_session([&](std::optional<EthSession>& s) {
    s = EthSession{vault::SecretBytes::from_text(token), expiry};
  });
}

// A failed login remembered for a minute: no token, and no new login.
inline void hold_no_session(CommandRunner& w) {
  const std::uint64_t expiry = w.clock().unix_seconds() + 60;
  w.state().with_eth_session([&](std::optional<EthSession>& s) { s = EthSession{std::nullopt, expiry}; });
}

// An accounts file with accounts 0 and 1 and the given safe address.
inline void store_safe(const fs::path& data_dir, std::optional<std::string> cosmos, std::optional<std::string> eth) {
  fs::create_directories(data_dir);
  const fs::path vault_path = data_dir / "vault.json";
  const vault::AccountMeta main{0, "main", std::string(40, '0'), std::string(kPhraseEth), false};
  const vault::AccountMeta second{1, "second", std::string(40, '1'), std::nullopt, false};
  if (!vault::store::write_accounts(vault_path, 0, {main, second})) std::abort();
  if (!vault::store::write_safe(vault_path, vault::SafeAddress{std::move(cosmos), std::move(eth)})) std::abort();
}

}  // namespace morv::test
