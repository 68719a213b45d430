#include "lib/cosmos/requests.h"
#include "lib/cosmos/records.h"

#include <type_traits>
#include <utility>
#include <variant>

#include "vault/encoding.h"

namespace morv {
namespace {

namespace enc = vault::encoding;
namespace vc = vault::cosmos;

// Parses `text` into `out`; false (with `error` set) when it is refused.
bool u64_of(const std::string& text, std::uint64_t& out, std::string& error) {
  if (auto v = enc::parse_u64(text)) {
    out = *v;
    return true;
  }
  error = enc::invalid_number_text(text);
  return false;
}

bool u128_of(const std::string& text, enc::u128& out, std::string& error) {
  if (auto v = enc::parse_u128(text)) {
    out = *v;
    return true;
  }
  error = enc::invalid_amount_text(text);
  return false;
}

// A blank minimum (empty, or white space only) asks for no minimum; anything
// else is parsed as it stands, spaces included.
bool min_output_of(const std::string& text, enc::u128& out, std::string& error) {
  if (enc::trim_unicode_space(text).empty()) {
    out = 0;
    return true;
  }
  return u128_of(text, out, error);
}

// One intent kind: a function per payload alternative, returning true when
// every number was read.
struct Convert {
  std::string& error;

  bool operator()(const IntentPayload::Send& p, vc::Intent::Value& out) {
    vc::Intent::Send i{p.to, p.denom, 0};
    if (!u128_of(p.amount, i.amount, error)) return false;
    out = std::move(i);
    return true;
  }
  bool operator()(const IntentPayload::Delegate& p, vc::Intent::Value& out) {
    vc::Intent::Delegate i{p.validator, p.denom, 0};
    if (!u128_of(p.amount, i.amount, error)) return false;
    out = std::move(i);
    return true;
  }
  bool operator()(const IntentPayload::Claim& p, vc::Intent::Value& out) {
    out = vc::Intent::Claim{p.validators};
    return true;
  }
  bool operator()(const IntentPayload::ClaimYield& p, vc::Intent::Value& out) {
    out = vc::Intent::ClaimYield{p.denoms};
    return true;
  }
  bool operator()(const IntentPayload::IbcTransfer& p, vc::Intent::Value& out) {
    vc::Intent::IbcTransfer i{p.source_channel, p.receiver, p.denom, 0, 0};
    if (!u128_of(p.amount, i.amount, error) || !u64_of(p.timeout_timestamp, i.timeout_timestamp, error)) return false;
    out = std::move(i);
    return true;
  }
  bool operator()(const IntentPayload::UserSwap& p, vc::Intent::Value& out) {
    vc::Intent::UserSwap i{0, p.target_asset, p.recipient, 0};
    if (!u128_of(p.source_amount, i.source_amount, error) || !min_output_of(p.min_output, i.min_output, error))
      return false;
    out = std::move(i);
    return true;
  }
  bool operator()(const IntentPayload::IcaWithdrawReward& p, vc::Intent::Value& out) {
    out = vc::Intent::IcaWithdrawReward{p.controller_port, p.channel_id, p.host_account, p.validator, p.denom};
    return true;
  }
  bool operator()(const IntentPayload::IcaSendHome& p, vc::Intent::Value& out) {
    vc::Intent::IcaSendHome i{p.controller_port, p.channel_id, p.host_account, p.denom, 0};
    if (!u64_of(p.gross_amount, i.gross_amount, error)) return false;
    out = std::move(i);
    return true;
  }
  bool operator()(const IntentPayload::VenueJoin& p, vc::Intent::Value& out) {
    vc::Intent::VenueJoin i{p.channel_id, p.sender_ica, 0, p.token_in_denom, p.token_in_amount,
                            p.share_out_min_amount};
    if (!u64_of(p.pool_id, i.pool_id, error)) return false;
    out = std::move(i);
    return true;
  }
};

}  // namespace

Converted<vc::Intent> to_intent(const IntentPayload& payload) {
  std::string error;
  vc::Intent intent;
  Convert convert{error};
  const bool ok = std::visit([&](const auto& p) { return convert(p, intent.value); }, payload.value);
  if (!ok) return vault::fail(std::move(error));
  return intent;
}

Converted<vc::ChainParams> to_params(const SignRequest& req) {
  std::string error;
  vc::ChainParams p;
  p.chain_id = req.chain_id;
  if (!u64_of(req.account_number, p.account_number, error) || !u64_of(req.sequence, p.sequence, error))
    return vault::fail(std::move(error));
  p.fee_denom = req.fee_denom;
  if (!u128_of(req.fee_amount, p.fee_amount, error) || !u64_of(req.gas_limit, p.gas_limit, error))
    return vault::fail(std::move(error));
  p.memo = req.memo;
  p.fee_granter = req.fee_granter;
  return p;
}

Converted<vc::SimParams> to_sim_params(const SimulateRequest& req) {
  std::string error;
  vc::SimParams p;
  p.chain_id = req.chain_id;
  if (!u64_of(req.account_number, p.account_number, error) || !u64_of(req.sequence, p.sequence, error))
    return vault::fail(std::move(error));
  p.fee_denom = req.fee_denom;
  return p;
}

}  // namespace morv
