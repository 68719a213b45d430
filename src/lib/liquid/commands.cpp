// Liquid staking intent commands: each checks the device and the endpoint,
// signs a short payload with the active account's key under the wallet's
// liquid address while holding the wallet lock, releases it, and only then
// hands the request to the liquid intake service.
#include "lib/liquid/commands.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "lib/core/signing.h"
#include "lib/liquid/intake.h"
#include "lib/liquid/intent.h"
#include "lib/liquid/records.h"
#include "vault/encoding.h"

namespace morv {
namespace {

using Json = json_strict::Json;
using liquid::IntakeKind;

constexpr std::string_view kLiquidPrefix = "liquid";
constexpr std::string_view kWithdrawReasonTag = "liquid_native_yield_private_withdraw_request_intake";

// Host chains whose interchain account can ask to withdraw its native yield,
// with the prefix of that account's address.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kWithdrawHosts = {{
    {"celestia", "celestia1"},
    {"cosmoshub-4", "cosmos1"},
}};

// The signed payload and what travels beside it, made under the wallet lock.
struct Signed {
  std::string address;  // the wallet's liquid address
  Json wallet_signature;
};

// The payload for the wallet's liquid address, or the text of the check that
// failed.
using PayloadFor = std::function<Result<std::string>(const std::string& address)>;

// Under one hold of the wallet lock: the wallet's liquid address A, then
// `payload_for(A)`, then the signature of the payload with the active
// account's key. The lock is released on return, before anything is sent.
Result<Signed> sign_with_wallet(AppState& state, const IntakeKind& kind, const PayloadFor& payload_for) {
  return with_unlocked(state, [&](vault::Vault& v) -> Result<Signed> {
    auto address = v.address(kLiquidPrefix);
    if (!address) return fail(address.error());
    Result<std::string> payload = payload_for(*address);
    if (!payload) return fail(payload.error());
    const std::string& text = *payload;
    auto sig = v.sign_message(vault::bytes_of(text));
    if (!sig) return fail(sig.error());
    Json ws = Json::object();
    ws["domain"] = kind.domain;
    ws["liquid_wallet_address"] = *address;
    ws["payload"] = text;
    ws["signature"] = vault::encoding::base64_encode(sig->signature);
    ws["pubkey"] = vault::encoding::base64_encode(sig->public_key);
    return Signed{std::move(*address), std::move(ws)};
  });
}

// Sends `body` to the intake: its receipt, or the failure text.
Result<liquid::IntakeReceipt> send_to_intake(CommandContext& ctx, const Url& url, const IntakeKind& kind,
                                             const Json& body) {
  if (ctx.http == nullptr) return fail(std::string(kind.client) + "no HTTP client");
  return liquid::post_to_intake(*ctx.http, url, kind, vault::encoding::sorted_json(body));
}

CommandResult submit_intent(CommandContext& ctx, const Json& intent, const IntakeKind& kind,
                            liquid::IntentCheck (*validate)(const Json&, std::string_view)) {
  if (auto device = check_device(ctx.state, ViewOnly::intake); !device) return fail(device.error());
  const auto url = liquid::approved_intake_url(liquid::intake_url(kind));
  if (!url) return fail(kind.refused);

  std::optional<liquid::ValidatedIntent> roots;
  auto made = sign_with_wallet(ctx.state, kind, [&](const std::string& address) -> Result<std::string> {
    auto checked = validate(intent, address);
    if (!checked) return fail(checked.error());
    roots = std::move(*checked);
    return ok(std::string(kind.domain) + "|" + address + "|" + roots->message_root + "|" + roots->created_at);
  });
  if (!made) return fail(made.error());
  Signed& signed_request = *made;

  Json body = Json::object();
  body["intent"] = intent;  // as received; the writer sorts its members like the rest
  body["wallet_signature"] = std::move(signed_request.wallet_signature);
  auto sent = send_to_intake(ctx, *url, kind, body);
  if (!sent) return fail(sent.error());
  const LiquidIntentReceipt receipt{sent->accepted,      sent->duplicate,    sent->receipt_id, sent->receipt_root,
                                    roots->message_root, roots->packet_root, sent->raw_log};
  return CommandResult::success(write_record(receipt));
}

CommandResult submit_bond_intent(CommandContext& ctx, Args& args) {
  return submit_intent(ctx, args.get<LiquidBondIntentSubmitRequest>(0).intent.value, liquid::kBondIntake,
                       &liquid::validate_liquid_bond_intent);
}

CommandResult submit_lp_intent(CommandContext& ctx, Args& args) {
  return submit_intent(ctx, args.get<LiquidBondIntentSubmitRequest>(0).intent.value, liquid::kLpIntake,
                       &liquid::validate_liquid_lp_intent);
}

CommandResult submit_withdraw_request(CommandContext& ctx, Args& args) {
  const auto& req = args.get<LiquidWithdrawRequestSubmitRequest>(0);
  const IntakeKind& kind = liquid::kWithdrawIntake;
  if (auto device = check_device(ctx.state, ViewOnly::intake); !device) return fail(device.error());
  const std::string host_id(vault::encoding::trim_unicode_space(req.host_id));
  const std::string host_account(vault::encoding::trim_unicode_space(req.host_account));
  const auto* host = [&]() -> const std::pair<std::string_view, std::string_view>* {
    for (const auto& h : kWithdrawHosts)
      if (h.first == host_id) return &h;
    return nullptr;
  }();
  if (host == nullptr) return fail(host_id + " does not support the withdraw-yield latch");
  if (!host_account.starts_with(host->second))
    return fail("host account must be a " + host_id + " (" + std::string(host->second) +
                "\xe2\x80\xa6) interchain account");
  const auto url = liquid::approved_intake_url(liquid::intake_url(kind));
  if (!url) return fail(kind.refused);
  const std::uint64_t created_at = ctx.state.clock().unix_seconds();

  auto made = sign_with_wallet(ctx.state, kind, [&](const std::string& address) -> Result<std::string> {
    return ok(std::string(kind.domain) + "|" + address + "|" + host_id + "|" + host_account + "|" +
              std::to_string(created_at));
  });
  if (!made) return fail(made.error());
  Signed& signed_request = *made;

  Json boundary = Json::object();
  for (const char* claim :
       {"claims_settlement_truth", "mutates_liquid_balance", "claims_core_worth", "claims_bridge_custody",
        "claims_yield_guarantee", "direct_core_route", "claims_amount", "moves_value_by_itself"})
    boundary[claim] = false;
  Json request = Json::object();
  request["liquid_wallet"] = signed_request.address;
  request["host_id"] = host_id;
  request["host_account"] = host_account;
  request["created_at"] = created_at;
  request["reason_tag"] = kWithdrawReasonTag;
  request["boundary"] = std::move(boundary);
  Json body = Json::object();
  body["request"] = std::move(request);
  body["wallet_signature"] = std::move(signed_request.wallet_signature);
  auto sent = send_to_intake(ctx, *url, kind, body);
  if (!sent) return fail(sent.error());
  const LiquidWithdrawReceipt receipt{sent->accepted,         sent->duplicate, sent->receipt_id, sent->receipt_root,
                                      signed_request.address, host_account,    sent->raw_log};
  return CommandResult::success(write_record(receipt));
}

}  // namespace

void add_liquid_commands(std::vector<CommandSpec>& t) {
  t.push_back({"liquid_submit_bond_intent",
               {arg::record<LiquidBondIntentSubmitRequest>("req", "record LiquidBondIntentSubmitRequest")},
               Input::state,
               "record LiquidIntentReceipt",
               Mode::task,
               true,
               &submit_bond_intent});
  t.push_back({"liquid_submit_lp_intent",
               {arg::record<LiquidBondIntentSubmitRequest>("req", "record LiquidBondIntentSubmitRequest")},
               Input::state,
               "record LiquidIntentReceipt",
               Mode::task,
               true,
               &submit_lp_intent});
  t.push_back({"liquid_submit_withdraw_request",
               {arg::record<LiquidWithdrawRequestSubmitRequest>("req", "record LiquidWithdrawRequestSubmitRequest")},
               Input::state,
               "record LiquidWithdrawReceipt",
               Mode::task,
               true,
               &submit_withdraw_request});
}

}  // namespace morv
