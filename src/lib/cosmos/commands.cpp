// Cosmos simulation, signing and broadcast commands.
//
// Both bodies follow the signing pattern: the device check, the vault held
// only to convert the request and sign, released before any request leaves.
#include "lib/cosmos/commands.h"

#include <utility>
#include <vector>

#include "lib/core/json_ints.h"
#include "lib/core/signing.h"
#include "lib/cosmos/broadcast.h"
#include "lib/cosmos/requests.h"
#include "lib/core/session.h"
#include "lib/cosmos/records.h"
#include "vault/sealed.h"
#include "vault/encoding.h"
#include "vault/vault.h"

namespace morv {
namespace {

namespace enc = vault::encoding;
using nlohmann::json;

// Given before any request is sent, both by the early host test in simulate and by the joined URL
// check in simulate_gas.
constexpr std::string_view kRefusedSimulateEndpoint = "refusing to simulate against a non-stack endpoint";
// Always appended to a prefix, so a missing client reads like a transport failure of the same
// command, as in "request failed: no network client".
constexpr std::string_view kNoNetwork = "no network client";

using Signed = Result<std::vector<std::uint8_t>>;

// With the wallet held (else "vault is locked"): checks the signer a signing
// request names (see check_signer), converts the request's intent, then its
// parameters with `params_of`, then signs them with
// `sign(vault, intent, prefix, params, now)`. The first refusal wins.
template <class Req, class ParamsOf, class Sign>
Signed convert_and_sign(AppState& state, const Req& req, ParamsOf params_of, Sign sign) {
  // Only the signed bytes leave this callback, so callers can go on to the network without holding
  // the vault.
  return with_unlocked(state, [&](vault::Vault& v) -> Signed {
    // Decided at compile time: SignRequest has signer_index and gets the check, SimulateRequest
    // has no such member and skips it.
    if constexpr (requires { req.signer_index; }) {
      // The address is derived under the request's own prefix, so the index and the address are
      // compared for the same chain form that gets signed.
      const Result<void> signer = check_signer(v, {req.signer_index, req.signer_address},
                                               [&](const vault::Vault& held) { return held.address(req.prefix); });
      if (!signer) return fail(signer.error());
    }
    auto intent = to_intent(req.intent);
    if (!intent) return fail(intent.error());
    auto params = params_of(req);
    if (!params) return fail(params.error());
    // The clock is read only once both conversions have succeeded, and that one reading is the
    // time handed to the signer.
    auto tx = sign(v, *intent, req.prefix, *params, state.clock().unix_nanos());
    if (!tx) return fail(tx.error());
    return std::move(*tx);
  });
}

// The order decides which refusal is seen: a device or signing refusal comes before a missing
// network client, which is noticed only after the transaction has been signed.
CommandResult sign_and_broadcast(CommandContext& ctx, Args& args) {
  const SignRequest& req = args.get<SignRequest>(0);
  if (auto device = check_device(ctx.state, ViewOnly::sign_here); !device) return fail(device.error());
  const Signed tx =
      convert_and_sign(ctx.state, req, to_params, [](const vault::Vault& v, auto&&... a) { return v.sign(a...); });
  if (!tx) return fail(tx.error());
  if (ctx.http == nullptr) return fail("broadcast failed: " + std::string(kNoNetwork));

  // Without a token the broadcast still goes out, just without the session header.
  const std::optional<vault::SecretBytes> token = ensure_eth_session(ctx.state, *ctx.http);
  // An empty rpc text counts as absent: "" goes to the REST gateway, any other text goes to
  // Tendermint RPC, and there is no fallback from one to the other.
  const Result<BroadcastResult> result = req.rpc && !req.rpc->empty()
                                             ? broadcast_via_rpc(*ctx.http, ctx.state.clock(), *req.rpc, *tx, token)
                                             : broadcast(*ctx.http, ctx.state.clock(), req.rest, *tx, token);
  // A transaction the node refused with a code is not a failure here: a check code of 5 comes back
  // as a successful command whose record holds code 5.
  if (!result) return fail(result.error());
  return CommandResult::success(write_record(*result));
}

// The node's gas figure for the signed simulation transaction `tx`.
Result<SimulateResult> simulate_gas(const HttpClient& http, std::string_view rest, std::span<const std::uint8_t> tx) {
  // The joined address is tested again although simulate has already tested the base, because
  // node_url can still yield none.
  const std::optional<Url> url = node_url(rest, "/cosmos/tx/v1beta1/simulate");
  if (!url) return fail(kRefusedSimulateEndpoint);
  json body = json::object();
  body["tx_bytes"] = enc::base64_encode(tx);
  // Sent without a session token, unlike a broadcast.
  const HttpResponse response = http.send(node_post_json(*url, enc::sorted_json(body)));
  // ok() tells whether an answer arrived at all, success() whether its status was good. The body
  // is parsed between the two tests so that a refusal can carry the node's "message"; a refusal
  // whose body is not JSON is therefore reported as "bad response".
  if (!response.ok()) return fail("request failed: " + response.error_text);
  const Result<json> reply = parse_reply(response.body);
  if (!reply) return fail("bad response: " + reply.error());
  if (!response.success()) return fail_with_reason({string_member(*reply, "message")}, "rejected by the node");

  // A missing gas_info gives null, and looking up gas_used in null gives null again, so both gaps
  // end in the last failure below.
  const json& gas_used = member_or_null(member_or_null(*reply, "gas_info"), "gas_used");
  // Text is passed on unchanged, without checking that it is a number. A JSON integer such as
  // 81234 becomes "81234", while a negative or fractional one is refused.
  if (gas_used.is_string()) return SimulateResult{gas_used.get<std::string>()};
  if (const auto n = json_ints::exact_integer(gas_used); n && !n->negative) return SimulateResult{n->digits};
  return fail("no gas_used in simulate response");
}

CommandResult simulate(CommandContext& ctx, Args& args) {
  const SimulateRequest& req = args.get<SimulateRequest>(0);
  if (auto device = check_device(ctx.state, ViewOnly::simulate); !device) return fail(device.error());
  // The endpoint is tested before the vault is looked at.
  if (!rest_host_allowed(req.rest)) return fail(kRefusedSimulateEndpoint);
  // Signs with the simulation parameters, which carry no fee amount, gas limit or memo from the
  // request.
  const Signed tx = convert_and_sign(ctx.state, req, to_sim_params,
                                     [](const vault::Vault& v, auto&&... a) { return v.sign_for_simulate(a...); });
  if (!tx) return fail(tx.error());
  if (ctx.http == nullptr) return fail("request failed: " + std::string(kNoNetwork));

  const Result<SimulateResult> gas = simulate_gas(*ctx.http, req.rest, *tx);
  if (!gas) return fail(gas.error());
  return CommandResult::success(write_record(*gas));
}

}  // namespace

// The record type in each argument list must match the one its handler takes with args.get at
// index 0.
void add_cosmos_commands(std::vector<CommandSpec>& t) {
  t.push_back({"simulate",
               {arg::record<SimulateRequest>("req", "record SimulateRequest")},
               Input::state,
               "record SimulateResult",
               Mode::task,
               true,
               &simulate});
  t.push_back({"sign_and_broadcast",
               {arg::record<SignRequest>("req", "record SignRequest")},
               Input::state,
               "record BroadcastResult",
               Mode::task,
               true,
               &sign_and_broadcast});
}

}  // namespace morv
