// What the Cosmos command tests share: a wallet held over a mock chain node
// and a mock session service, and readers of what the node received.
#pragma once

#include <morv/hosts.h>

#include <cctype>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lib/cosmos/node.h"
#include "support/command_harness.h"
#include "support/cosmos_wire.h"
#include "vault/bech32.h"
#include "vault/encoding.h"
#include "vault/hash.h"

namespace morv::test {

inline constexpr std::string_view kAbandon =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

inline const std::string kNodeHost(hosts::core_host);
inline const std::string kRpcHost(hosts::zidad_host);
inline const std::string kSessionHost(hosts::eth_rpc_host);
inline const std::string kRest = "https://" + kNodeHost;
inline const std::string kRpc = "https://" + kRpcHost + ":26657";
inline const std::string kTxsPath = "/cosmos/tx/v1beta1/txs";
inline const std::string kSessionPath = "/session-token";

// The bech32 address of 20 bytes of `fill` under `prefix`.
inline std::string made_up_address(std::string_view prefix, std::uint8_t fill) {
  return *vault::bech32::encode(prefix, std::vector<std::uint8_t>(20, fill));
}

// A held wallet (the abandon phrase) with a chain node serving the REST and
// RPC hosts and a session service that hands out "tok-1".
struct ChainWorld {
  TempRoot root;
  MockService node{{kNodeHost, kRpcHost}};
  MockService session{{kSessionHost}};
  CommandRunner w{root.data(), {&node, &session}};

  ChainWorld() {
    w.unlock_phrase(kAbandon);
    session.on("POST", kSessionPath, {Step::json(200, R"({"token":"tok-1"})")});
  }
  std::string own(std::string_view prefix = "morv") {
    return w.value("account_address", {{"prefix", prefix}}).get<std::string>();
  }
};

// The transaction inside a recorded REST broadcast or simulation body.
inline DecodedTx tx_of_rest_body(const RecordedRequest& r) {
  const auto body = nlohmann::json::parse(r.body);
  const auto raw = vault::encoding::base64_decode(body.at("tx_bytes").get<std::string>());
  if (!raw) throw std::runtime_error("tx_bytes is not Base64");
  return DecodedTx(std::string_view(reinterpret_cast<const char*>(raw->data()), raw->size()));
}

// The wallet's own hash of the transaction in a recorded broadcast body
// (REST "tx_bytes" or RPC "params.tx"): upper-case hex SHA-256.
inline std::string tx_hash_of_body(const RecordedRequest& r) {
  const auto body = nlohmann::json::parse(r.body);
  const auto& b64 = body.contains("tx_bytes") ? body.at("tx_bytes") : body.at("params").at("tx");
  const auto raw = vault::encoding::base64_decode(b64.get<std::string>());
  if (!raw) throw std::runtime_error("the transaction is not Base64");
  std::string hex = vault::to_hex(vault::sha256(*raw));
  for (char& ch : hex) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return hex;
}

// Restores the node request limits when it goes.
class NodeLimitsForTest {
 public:
  explicit NodeLimitsForTest(std::chrono::milliseconds total) : saved_(node_request_limits()) {
    set_node_request_limits({total, total});
  }
  ~NodeLimitsForTest() { set_node_request_limits(saved_); }

 private:
  NodeRequestLimits saved_;
};

}  // namespace morv::test
