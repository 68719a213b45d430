// STAND-IN, replaced by the session login when it lands: answers the session
// already held in the state while it is valid, and never logs in.
#include "lib/eth/session.h"

#include <morv/hosts.h>

#include "lib/eth/rpc.h"

namespace morv {

std::optional<vault::SecretBytes> ensure_eth_session(AppState& state, const HttpClient&, std::chrono::milliseconds) {
  const std::uint64_t now = state.clock().unix_seconds();
  return state.with_eth_session([&](std::optional<EthSession>& s) -> std::optional<vault::SecretBytes> {
    if (!s || now >= s->expiry || !s->token) return std::nullopt;
    return s->token->clone();
  });
}

std::string eth_session_token_url() {
  if (auto v = env_setting("WALLET_ETH_SESSION_URL")) return *v;
  return "https://" + std::string(hosts::eth_rpc_host) + "/session-token";
}

}  // namespace morv
