#include "lib/cosmos/broadcast.h"

#include <algorithm>
#include <utility>

#include "lib/core/ascii.h"
#include "lib/core/session.h"
#include "vault/encoding.h"
#include "vault/hash.h"

namespace morv {
namespace {

namespace enc = vault::encoding;
using nlohmann::json;

constexpr std::string_view kRejected = "broadcast rejected by the node";
constexpr std::string_view kDifferentHash = "the node answered a different transaction hash";

// The node's answer to a broadcast POST: its status and its JSON body.
struct Posted {
  bool success = false;  // status 200..299
  json reply;
};

// POSTs `body` to the allowed `endpoint` (a base, then `path`) with the token
// when there is one. Fails with kRefusedBroadcastEndpoint before sending,
// "broadcast failed: {}" or "bad response: {}".
Result<Posted> post_broadcast(const HttpClient& http, std::string_view endpoint, std::string_view path,
                              const json& body, const std::optional<vault::SecretBytes>& token) {
  if (!rest_host_allowed(endpoint)) return fail(kRefusedBroadcastEndpoint);
  const std::optional<Url> url = node_url(endpoint, path);
  if (!url) return fail(kRefusedBroadcastEndpoint);
  HttpRequest request = node_post_json(*url, enc::sorted_json(body));
  if (token) attach_session_token(request, *token);
  const HttpResponse response = send_with_session(http, request);
  if (!response.ok()) return fail("broadcast failed: " + response.error_text);
  Result<json> reply = parse_reply(response.body);
  if (!reply) return fail("bad response: " + reply.error());
  return Posted{response.success(), std::move(*reply)};
}

// The polling window after an accepted broadcast: every pause and every
// poll request comes out of one deadline on the state's clock, so a node
// that stalls each poll cannot stretch the window by one request bound per
// poll.
class PollWindow {
 public:
  explicit PollWindow(const Clock& clock)
      : clock_(clock), end_(clock.now() + kInclusionPolls * kInclusionPause + node_request_limits().total) {}

  // Pauses before the next poll; false when the window is over (then no poll
  // is sent).
  bool pause() const {
    const auto left = remaining();
    if (left <= std::chrono::milliseconds::zero()) return false;
    clock_.sleep(std::min<std::chrono::nanoseconds>(kInclusionPause, left));
    return remaining() > std::chrono::milliseconds::zero();
  }
  // `request` bounded by what is left of the window.
  HttpRequest bounded(HttpRequest request) const {
    const auto left = remaining();
    request.deadline = std::min(request.deadline.value_or(left), left);
    if (request.connect_deadline) request.connect_deadline = std::min(*request.connect_deadline, left);
    return request;
  }

 private:
  std::chrono::milliseconds remaining() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(end_ - clock_.now());
  }
  const Clock& clock_;
  Clock::Instant end_;
};

// A poll's reply body as JSON; none for a failed or unreadable reply.
std::optional<json> poll(const HttpClient& http, const PollWindow& window, const Url& url, bool need_success) {
  const HttpResponse r = http.send(window.bounded(node_get(url)));
  if (!r.ok() || (need_success && !r.success())) return std::nullopt;
  Result<json> reply = parse_reply(r.body);
  if (!reply) return std::nullopt;
  return std::move(*reply);
}

// Whether a hash the node names is `local` (hex, either letter case).
bool same_hash(std::string_view named, std::string_view local) { return equal_ignoring_ascii_case(named, local); }

BroadcastResult pending_result(std::string txhash) {
  return BroadcastResult{std::move(txhash), 0, std::string(kPendingInclusion), true};
}

}  // namespace

std::string cosmos_tx_hash(std::span<const std::uint8_t> tx) {
  std::string hex = vault::to_hex(vault::sha256(tx));
  for (char& c : hex)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return hex;
}

Result<BroadcastResult> broadcast(const HttpClient& http, const Clock& clock, std::string_view rest,
                                  std::span<const std::uint8_t> tx, const std::optional<vault::SecretBytes>& token) {
  json body = json::object();
  body["mode"] = "BROADCAST_MODE_SYNC";
  body["tx_bytes"] = enc::base64_encode(tx);
  const Result<Posted> posted = post_broadcast(http, rest, "/cosmos/tx/v1beta1/txs", body, token);
  if (!posted) return fail(posted.error());
  const json& reply = posted->reply;

  const json& tx_response = member_or_null(reply, "tx_response");
  if (!posted->success || tx_response.is_null()) return fail_with_reason({string_member(reply, "message")}, kRejected);

  // The hash is the wallet's own; a node naming another one (or none for an
  // accepted transaction) is not talking about what was sent.
  const std::string local = cosmos_tx_hash(tx);
  const std::string named = text_member(tx_response, "txhash");
  const std::uint32_t code = code_member(tx_response, "code").value_or(0);
  if (named.empty() ? code == 0 : !same_hash(named, local)) return fail(kDifferentHash);
  if (code != 0) return BroadcastResult{local, code, text_member(tx_response, "raw_log"), false};

  const std::optional<Url> tx_url = node_url(rest, "/cosmos/tx/v1beta1/txs/" + local);
  const PollWindow window(clock);
  for (int i = 0; i < kInclusionPolls && tx_url && window.pause(); ++i) {
    const std::optional<json> found = poll(http, window, *tx_url, true);
    if (!found) continue;
    // Only an answer about this transaction, with a readable code, counts.
    const json& found_tx = member_or_null(*found, "tx_response");
    const std::optional<std::uint32_t> found_code = code_member(found_tx, "code");
    if (!found_code || !same_hash(text_member(found_tx, "txhash"), local)) continue;
    return BroadcastResult{local, *found_code, text_member(found_tx, "raw_log"), false};
  }
  return pending_result(local);
}

Result<RpcCheckTx> parse_rpc_broadcast(const json& reply) {
  if (reply.is_object() && reply.contains("error")) {
    const json& error = reply["error"];
    return fail_with_reason({string_member(error, "data"), string_member(error, "message")}, kRejected);
  }
  const json& result = member_or_null(reply, "result");
  if (result.is_null()) return fail(std::string(kRejected) + " (no result)");
  const std::optional<std::uint32_t> code = code_member(result, "code");
  if (!code) return fail("malformed broadcast reply (no code)");
  RpcCheckTx check{*code, text_member(result, "hash"), text_member(result, "log")};
  if (check.code == 0 && check.hash.empty()) return fail("malformed broadcast reply (accepted but no tx hash)");
  return check;
}

RpcInclusion parse_rpc_tx_inclusion(const json& reply) {
  if (reply.is_object() && reply.contains("error")) return {RpcInclusion::NotYet{}};
  const json& result = member_or_null(reply, "result");
  if (result.is_null()) return {RpcInclusion::NotYet{}};
  const json& tx_result = member_or_null(result, "tx_result");
  if (tx_result.is_null()) return {RpcInclusion::Malformed{"malformed tx reply (no tx_result)"}};
  const std::optional<std::uint32_t> code = code_member(tx_result, "code");
  if (!code) return {RpcInclusion::Malformed{"malformed tx reply (no code)"}};
  return {RpcInclusion::Included{*code, text_member(tx_result, "log"), text_member(result, "hash")}};
}

Result<BroadcastResult> broadcast_via_rpc(const HttpClient& http, const Clock& clock, std::string_view rpc,
                                          std::span<const std::uint8_t> tx,
                                          const std::optional<vault::SecretBytes>& token) {
  json body = json::object();
  body["id"] = 1;
  body["jsonrpc"] = "2.0";
  body["method"] = "broadcast_tx_sync";
  body["params"] = json{{"tx", enc::base64_encode(tx)}};
  // The status is not looked at: the JSON-RPC body says it all.
  const Result<Posted> posted = post_broadcast(http, rpc, "", body, token);
  if (!posted) return fail(posted.error());

  Result<RpcCheckTx> check = parse_rpc_broadcast(posted->reply);
  if (!check) return fail(check.error());
  const std::string local = cosmos_tx_hash(tx);
  if (!check->hash.empty() && !same_hash(check->hash, local)) return fail(kDifferentHash);
  if (check->code != 0) return BroadcastResult{local, check->code, check->log, false};

  const std::optional<Url> tx_url = node_url(rpc, "/tx?hash=0x" + local);
  const PollWindow window(clock);
  for (int i = 0; i < kInclusionPolls && tx_url && window.pause(); ++i) {
    const std::optional<json> found = poll(http, window, *tx_url, false);
    if (!found) continue;
    const RpcInclusion inclusion = parse_rpc_tx_inclusion(*found);
    const auto* in = std::get_if<RpcInclusion::Included>(&inclusion.value);
    if (in && same_hash(in->hash, local)) return BroadcastResult{local, in->code, in->log, false};
  }
  return pending_result(local);
}

}  // namespace morv
