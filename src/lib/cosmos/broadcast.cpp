#include "lib/cosmos/broadcast.h"

#include <utility>

#include "lib/core/session.h"
#include "vault/encoding.h"

namespace morv {
namespace {

namespace enc = vault::encoding;
using nlohmann::json;

constexpr std::string_view kRejected = "broadcast rejected by the node";

// The node's answer to a broadcast POST: its status and its JSON body.
struct Posted {
  bool success = false;  // status 200..299
  json reply;
};

// POSTs `body` to the allowed `endpoint` (a base, then `path`) with the token
// when there is one. Fails with kRefusedBroadcastEndpoint before sending,
// "broadcast failed: {}" or "bad response: {}".
NodeResult<Posted> post_broadcast(const HttpClient& http, std::string_view endpoint, std::string_view path,
                                  const json& body, const std::optional<vault::SecretBytes>& token) {
  if (!rest_host_allowed(endpoint)) return vault::fail(std::string(kRefusedBroadcastEndpoint));
  const std::optional<Url> url = node_url(endpoint, path);
  if (!url) return vault::fail(std::string(kRefusedBroadcastEndpoint));
  HttpRequest request = node_post_json(*url, enc::sorted_json(body));
  if (token) attach_session_token(request, *token);
  const HttpResponse response = send_with_session(http, request);
  if (!response.ok()) return vault::fail("broadcast failed: " + response.error_text);
  std::string parse_error;
  std::optional<json> reply = parse_reply(response.body, parse_error);
  if (!reply) return vault::fail("bad response: " + parse_error);
  return Posted{response.success(), std::move(*reply)};
}

// A poll's reply body as JSON; none for a failed or unreadable reply.
std::optional<json> poll(const HttpClient& http, const Clock& clock, const std::optional<Url>& url,
                         bool need_success) {
  clock.sleep(kInclusionPause);
  if (!url) return std::nullopt;
  const HttpResponse r = http.send(node_get(*url));
  if (!r.ok() || (need_success && !r.success())) return std::nullopt;
  std::string ignored;
  return parse_reply(r.body, ignored);
}

BroadcastResult from_tx_response(std::string txhash, const json& tx_response) {
  BroadcastResult r;
  r.txhash = std::move(txhash);
  r.code = code_member(tx_response, "code").value_or(0);
  r.raw_log = text_member(tx_response, "raw_log");
  return r;
}

BroadcastResult pending_result(std::string txhash) {
  return BroadcastResult{std::move(txhash), 0, std::string(kPendingInclusion), true};
}

}  // namespace

nlohmann::ordered_json to_json(const BroadcastResult& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["txhash"] = r.txhash;
  j["code"] = r.code;
  j["raw_log"] = r.raw_log;
  j["pending"] = r.pending;
  return j;
}

NodeResult<BroadcastResult> broadcast(const HttpClient& http, const Clock& clock, std::string_view rest,
                                      std::span<const std::uint8_t> tx, const std::optional<vault::SecretBytes>& token) {
  json body = json::object();
  body["mode"] = "BROADCAST_MODE_SYNC";
  body["tx_bytes"] = enc::base64_encode(tx);
  const NodeResult<Posted> posted = post_broadcast(http, rest, "/cosmos/tx/v1beta1/txs", body, token);
  if (!posted) return vault::fail(posted.error());
  const json& reply = posted->reply;

  const json& tx_response = member_or_null(reply, "tx_response");
  if (!posted->success || tx_response.is_null())
    return vault::fail(string_member(reply, "message").value_or(std::string(kRejected)));

  BroadcastResult result = from_tx_response(text_member(tx_response, "txhash"), tx_response);
  if (result.code != 0 || result.txhash.empty()) return result;

  // The hash comes from the node; a text that makes no stack URL is never polled.
  const std::optional<Url> tx_url = node_url(rest, "/cosmos/tx/v1beta1/txs/" + result.txhash);
  for (int i = 0; i < kInclusionPolls; ++i) {
    const std::optional<json> found = poll(http, clock, tx_url, true);
    if (!found) continue;
    const json& found_tx = member_or_null(*found, "tx_response");
    if (found_tx.is_null()) continue;
    return from_tx_response(std::move(result.txhash), found_tx);
  }
  return pending_result(std::move(result.txhash));
}

NodeResult<RpcCheckTx> parse_rpc_broadcast(const json& reply) {
  if (reply.is_object() && reply.contains("error")) {
    const json& error = reply["error"];
    if (auto data = string_member(error, "data")) return vault::fail(std::move(*data));
    if (auto message = string_member(error, "message")) return vault::fail(std::move(*message));
    return vault::fail(std::string(kRejected));
  }
  const json& result = member_or_null(reply, "result");
  if (result.is_null()) return vault::fail(std::string(kRejected) + " (no result)");
  const std::optional<std::uint32_t> code = code_member(result, "code");
  if (!code) return vault::fail(std::string("malformed broadcast reply (no code)"));
  RpcCheckTx check{*code, text_member(result, "hash"), text_member(result, "log")};
  if (check.code == 0 && check.hash.empty())
    return vault::fail(std::string("malformed broadcast reply (accepted but no tx hash)"));
  return check;
}

RpcInclusion parse_rpc_tx_inclusion(const json& reply) {
  if (reply.is_object() && reply.contains("error")) return {RpcInclusion::NotYet{}};
  const json& result = member_or_null(reply, "result");
  if (result.is_null()) return {RpcInclusion::NotYet{}};
  const json& tx_result = member_or_null(result, "tx_result");
  if (tx_result.is_null()) return {RpcInclusion::Malformed{"malformed tx reply (no tx_result)"}};
  return {RpcInclusion::Included{code_member(tx_result, "code").value_or(0), text_member(tx_result, "log")}};
}

NodeResult<BroadcastResult> broadcast_via_rpc(const HttpClient& http, const Clock& clock, std::string_view rpc,
                                              std::span<const std::uint8_t> tx,
                                              const std::optional<vault::SecretBytes>& token) {
  json body = json::object();
  body["id"] = 1;
  body["jsonrpc"] = "2.0";
  body["method"] = "broadcast_tx_sync";
  body["params"] = json{{"tx", enc::base64_encode(tx)}};
  // The status is not looked at: the JSON-RPC body says it all.
  const NodeResult<Posted> posted = post_broadcast(http, rpc, "", body, token);
  if (!posted) return vault::fail(posted.error());

  NodeResult<RpcCheckTx> check = parse_rpc_broadcast(posted->reply);
  if (!check) return vault::fail(check.error());
  if (check->code != 0) return BroadcastResult{check->hash, check->code, check->log, false};

  const std::optional<Url> tx_url = node_url(rpc, "/tx?hash=0x" + check->hash);
  for (int i = 0; i < kInclusionPolls; ++i) {
    const std::optional<json> found = poll(http, clock, tx_url, false);
    if (!found) continue;
    const RpcInclusion inclusion = parse_rpc_tx_inclusion(*found);
    if (const auto* in = std::get_if<RpcInclusion::Included>(&inclusion.value))
      return BroadcastResult{check->hash, in->code, in->log, false};
  }
  return pending_result(check->hash);
}

}  // namespace morv
