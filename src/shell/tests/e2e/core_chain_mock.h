// The core chain node as the end-to-end tests serve it under its real host
// name: one funded account (number 7, sequence 3), fee parameters, simulation,
// a broadcast answered with `hash`, and that transaction found on the third
// look, in block 4242. The eth host hands out the native client's session key.
#pragma once

#include <morv/hosts.h>

#include <string>

#include "e2e/e2e_support.h"

namespace e2e {

inline const std::string kCoreApi = "/api/cosmos";

inline void serve_core_chain(World& world, const std::string& chain_id, const std::string& hash) {
  namespace hosts = morv::hosts;
  const std::string_view core = hosts::core_host;
  const std::string& api = kCoreApi;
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
  world.on(core, "POST", api + "/tx/v1beta1/txs",
           json(R"({"tx_response":{"txhash":")" + hash + R"(","code":0,"raw_log":""}})"));
  const Reply missing = json_reply(R"({"code":5,"message":"tx not found"})", 404);
  world.on(core, "GET", api + "/tx/v1beta1/txs/" + hash,
           in_turn({missing, missing,
                    json_reply(R"({"tx_response":{"txhash":")" + hash + R"(","code":0,"height":"4242"}})")}));
  world.on(hosts::eth_rpc_host, "POST", "/session-token", json(R"({"token":"tok-e2e"})"));
}

}  // namespace e2e
