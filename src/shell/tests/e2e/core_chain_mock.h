// The core chain node as the end-to-end tests serve it under its real host
// name: one funded account (number 7, sequence 3), fee parameters, simulation,
// a broadcast answered under the transaction's own hash (upper-case hex
// SHA-256 of its bytes, as a node computes it), and that transaction found on
// the third look, in block 4242. The eth host hands out the native client's session key.
#pragma once

#include <morv/hosts.h>

#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/e2e_support.h"
#include "vault/encoding.h"
#include "vault/hash.h"

namespace e2e {

inline const std::string kCoreApi = "/api/cosmos";
// The chain id the send tests serve, and a fixed recipient (20 bytes of 0x09 under "morv").
inline const std::string kSendChainId = "morv-e2e-1";
inline const std::string kSendTo = "morv1pyysjzgfpyysjzgfpyysjzgfpyysjzgfy4zjtm";

// Page script (after the window prelude) that opens the Wallet tab's send
// dialog and waits for the funded balance; `dialog` is the open dialog.
inline const std::string kOpenSendDialog = R"JS(
        await click('Wallet');
        await waitFor('.card .amount', 'the balances');
        await waitFor(() => { const b = [...document.querySelectorAll('.summary-actions button')]
          .find(x => x.textContent.trim() === 'Send'); return b && (b.click(), true); }, 'the Send action');
        await waitFor(() => /balance: 25 MORV/.test(document.querySelector('.modal')?.textContent),
                      () => 'the send dialog, not ' + document.querySelector('.modal')?.textContent);
        const dialog = document.querySelector('.modal');)JS";

// The hash of the last transaction the core chain node was sent; "" before.
class CoreChainSeen {
 public:
  std::string hash() const {
    std::lock_guard lock(mutex_);
    return hash_;
  }
  void set(std::string h) {
    std::lock_guard lock(mutex_);
    hash_ = std::move(h);
  }

 private:
  mutable std::mutex mutex_;
  std::string hash_;
};

inline std::string tx_hash_of(const std::string& broadcast_body) {
  const auto body = nlohmann::json::parse(broadcast_body, nullptr, false);
  if (!body.is_object() || !body.contains("tx_bytes") || !body["tx_bytes"].is_string()) return "";
  const auto raw = vault::encoding::base64_decode(body["tx_bytes"].get<std::string>());
  if (!raw) return "";
  std::string hex = vault::to_hex(vault::sha256(*raw));
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

inline std::shared_ptr<CoreChainSeen> serve_core_chain(World& world, const std::string& chain_id) {
  namespace hosts = morv::hosts;
  const std::string_view core = hosts::core_host;
  const std::string& api = kCoreApi;
  auto seen = std::make_shared<CoreChainSeen>();
  world.on(core, "GET", api + "/base/tendermint/v1beta1/node_info",
           json(R"({"default_node_info":{"network":")" + chain_id + R"("}})"));
  world.on(core, "GET", api + "/auth/v1beta1/accounts/*",
           json(R"({"account":{"@type":"/cosmos.auth.v1beta1.BaseAccount","account_number":"7","sequence":"3"}})"));
  world.on(core, "GET", api + "/bank/v1beta1/balances/*",
           json(R"({"balances":[{"denom":"umorv","amount":"25000000"}],"pagination":{"total":"1"}})"));
  // Fee parameters: enabled, paid in umorv, half burned.
  world.on(core, "GET", "/rpc/abci_query",
           json(R"({"result":{"response":{"code":0,"value":"Cg4IARIFdW1vcnYaAzAuNQ=="}}})"));
  world.on(core, "POST", api + "/tx/v1beta1/simulate", json(R"({"gas_info":{"gas_used":"123457"}})"));
  world.on(core, "POST", api + "/tx/v1beta1/txs", [seen](const Request& r) {
    const std::string hash = tx_hash_of(r.body);
    seen->set(hash);
    return json_reply(R"({"tx_response":{"txhash":")" + hash + R"(","code":0,"raw_log":""}})");
  });
  // Not found on the first two looks at the broadcast transaction.
  auto looks = std::make_shared<std::atomic<int>>(0);
  world.on(core, "GET", api + "/tx/v1beta1/txs/*", [seen, looks, api](const Request& r) {
    const std::string hash = seen->hash();
    if (hash.empty() || r.path != api + "/tx/v1beta1/txs/" + hash || looks->fetch_add(1) < 2)
      return json_reply(R"({"code":5,"message":"tx not found"})", 404);
    return json_reply(R"({"tx_response":{"txhash":")" + hash + R"(","code":0,"height":"4242"}})");
  });
  world.on(hosts::eth_rpc_host, "POST", "/session-token", json(R"({"token":"tok-e2e"})"));
  return seen;
}

}  // namespace e2e
