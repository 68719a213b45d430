// Submitting a signed transaction to a node of the chain stack, over the
// REST gateway or Tendermint RPC, and following it briefly to inclusion.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "lib/core/clock.h"
#include "lib/core/http.h"
#include "lib/cosmos/node.h"
#include "lib/cosmos/records.h"
#include "vault/secret.h"

namespace morv {

// Inclusion polls after an accepted broadcast, each after this pause. The
// pauses and the polls share one window of kInclusionPolls pauses plus one
// node request bound, on the state's clock; each poll request gets what is
// left of it.
inline constexpr int kInclusionPolls = 10;
inline constexpr std::chrono::milliseconds kInclusionPause{1'200};

inline constexpr std::string_view kRefusedBroadcastEndpoint = "refusing to broadcast to a non-stack endpoint";
inline constexpr std::string_view kPendingInclusion = "accepted — pending block inclusion";

// The transaction hash of signed TxRaw bytes: SHA-256, upper-case hex.
std::string cosmos_tx_hash(std::span<const std::uint8_t> tx);

// Posts `tx` in sync mode to "{rest}/cosmos/tx/v1beta1/txs" ("X-API-Key" set
// to `token` when there is one, on this request only) and, when the node
// accepted it, polls "{rest}/cosmos/tx/v1beta1/txs/{hash}" within the
// polling window. The result's hash is always cosmos_tx_hash(tx). Fails with
// kRefusedBroadcastEndpoint (nothing sent), "broadcast failed: {}",
// "bad response: {}", the node's "message", "broadcast rejected by the node",
// or "the node answered a different transaction hash" (another hash, or
// none for an accepted transaction); a transaction refused at check time is
// a result with its code. A poll counts only when it names this hash and a
// non-negative integer code.
Result<BroadcastResult> broadcast(const HttpClient& http, const Clock& clock, std::string_view rest,
                                  std::span<const std::uint8_t> tx, const std::optional<vault::SecretBytes>& token);

// The same over Tendermint RPC: broadcast_tx_sync posted to `rpc` itself,
// then "{rpc}/tx?hash=0x{hash}" polled. Fails as broadcast, and as
// parse_rpc_broadcast.
Result<BroadcastResult> broadcast_via_rpc(const HttpClient& http, const Clock& clock, std::string_view rpc,
                                          std::span<const std::uint8_t> tx,
                                          const std::optional<vault::SecretBytes>& token);

// The check answer of broadcast_tx_sync.
struct RpcCheckTx {
  std::uint32_t code = 0;
  std::string hash;
  std::string log;
};
// Fails with the error's "data", else its "message", else "broadcast rejected
// by the node" (an "error" member of any value); "broadcast rejected by the
// node (no result)"; "malformed broadcast reply (no code)"; "malformed
// broadcast reply (accepted but no tx hash)".
Result<RpcCheckTx> parse_rpc_broadcast(const nlohmann::json& reply);

// The answer of one RPC inclusion poll.
struct RpcInclusion {
  struct NotYet {};
  struct Included {
    std::uint32_t code = 0;
    std::string log;
    std::string hash;  // the result's "hash", "" when absent
  };
  struct Malformed {
    std::string error;
  };
  std::variant<NotYet, Included, Malformed> value;
};
// A tx_result whose code is not a non-negative integer is malformed.
RpcInclusion parse_rpc_tx_inclusion(const nlohmann::json& reply);

}  // namespace morv
