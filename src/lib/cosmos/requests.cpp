/*
 * Turns the number texts of request records into the integers the signer's records hold and
 * carries the other fields across. Two small parsers wrap the vault's number readers in a Result;
 * each conversion calls them in turn and returns at the first failure, so the order of the calls
 * decides which error a request with several bad numbers gets. An intent is converted by visiting
 * its variant, while the two parameter builders fill their shared fields through one template
 * before anything of their own.
 */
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

// A u64 request number, or "invalid number: {}".
Result<std::uint64_t> u64_of(const std::string& text) {
  // The text goes in unchanged, so " 5" is refused as "invalid number:  5", with its own space
  // after the one in the message.
  if (auto v = enc::parse_u64(text)) return *v;
  return fail(enc::invalid_number_text(text));
}

// A u128 amount, or "invalid amount: {}".
Result<enc::u128> u128_of(const std::string& text) {
  if (auto v = enc::parse_u128(text)) return *v;
  return fail(enc::invalid_amount_text(text));
}

// A blank minimum (empty, or white space only) asks for no minimum; anything
// else is parsed as it stands, spaces included.
Result<enc::u128> min_output_of(const std::string& text) {
  // Without this case a blank text would reach u128_of, which refuses it.
  if (enc::trim_unicode_space(text).empty()) return enc::u128{0};
  return u128_of(text);
}

using IntentValue = Result<vc::Intent::Value>;

// One intent kind: a function per payload alternative, reading its numbers
// in field order.
struct Convert {
  IntentValue operator()(const IntentPayload::Send& p) const {
    auto amount = u128_of(p.amount);
    if (!amount) return fail(amount.error());
    return vc::Intent::Send{p.to, p.denom, *amount};
  }
  IntentValue operator()(const IntentPayload::Delegate& p) const {
    auto amount = u128_of(p.amount);
    if (!amount) return fail(amount.error());
    return vc::Intent::Delegate{p.validator, p.denom, *amount};
  }
  // std::visit needs one return type for all alternatives, so even a kind without numbers returns
  // an IntentValue.
  IntentValue operator()(const IntentPayload::Claim& p) const { return vc::Intent::Claim{p.validators}; }
  IntentValue operator()(const IntentPayload::ClaimYield& p) const { return vc::Intent::ClaimYield{p.denoms}; }
  IntentValue operator()(const IntentPayload::IbcTransfer& p) const {
    // With both numbers malformed the amount is the one reported, because the timeout is not read
    // until the amount has parsed.
    auto amount = u128_of(p.amount);
    if (!amount) return fail(amount.error());
    auto timeout = u64_of(p.timeout_timestamp);
    if (!timeout) return fail(timeout.error());
    return vc::Intent::IbcTransfer{p.source_channel, p.receiver, p.denom, *amount, *timeout};
  }
  IntentValue operator()(const IntentPayload::UserSwap& p) const {
    auto source = u128_of(p.source_amount);
    if (!source) return fail(source.error());
    auto min_output = min_output_of(p.min_output);
    if (!min_output) return fail(min_output.error());
    return vc::Intent::UserSwap{*source, p.target_asset, p.recipient, *min_output};
  }
  IntentValue operator()(const IntentPayload::IcaWithdrawReward& p) const {
    return vc::Intent::IcaWithdrawReward{p.controller_port, p.channel_id, p.host_account, p.validator, p.denom};
  }
  IntentValue operator()(const IntentPayload::IcaSendHome& p) const {
    // Read as u64, unlike the amounts above: 18446744073709551616 is already too large here and is
    // refused as an "invalid number".
    auto gross = u64_of(p.gross_amount);
    if (!gross) return fail(gross.error());
    return vc::Intent::IcaSendHome{p.controller_port, p.channel_id, p.host_account, p.denom, *gross};
  }
  IntentValue operator()(const IntentPayload::VenueJoin& p) const {
    auto pool = u64_of(p.pool_id);
    if (!pool) return fail(pool.error());
    // The pool id is the one field parsed here; the two amounts are handed on as they came, so
    // this step does not refuse a malformed one.
    return vc::Intent::VenueJoin{p.channel_id,     p.sender_ica,      *pool,
                                 p.token_in_denom, p.token_in_amount, p.share_out_min_amount};
  }
};

// Chain id, account number, sequence and fee denom, which a transaction and
// a simulation share, in that order.
template <class Req, class Params>
Result<void> read_common(const Req& req, Params& p) {
  // On failure p is left partly filled, here with the chain id; both callers then return the error
  // and drop p.
  p.chain_id = req.chain_id;
  auto account_number = u64_of(req.account_number);
  if (!account_number) return fail(account_number.error());
  auto sequence = u64_of(req.sequence);
  if (!sequence) return fail(sequence.error());
  p.account_number = *account_number;
  p.sequence = *sequence;
  p.fee_denom = req.fee_denom;
  return ok();
}

}  // namespace

Result<vc::Intent> to_intent(const IntentPayload& payload) {
  IntentValue value = std::visit(Convert{}, payload.value);
  if (!value) return fail(value.error());
  vc::Intent intent;
  intent.value = std::move(*value);
  return intent;
}

Result<vc::ChainParams> to_params(const SignRequest& req) {
  vc::ChainParams p;
  // Shared fields first: a bad sequence is reported ahead of a bad fee amount.
  if (auto read = read_common(req, p); !read) return fail(read.error());
  auto fee_amount = u128_of(req.fee_amount);
  if (!fee_amount) return fail(fee_amount.error());
  auto gas_limit = u64_of(req.gas_limit);
  if (!gas_limit) return fail(gas_limit.error());
  p.fee_amount = *fee_amount;
  p.gas_limit = *gas_limit;
  p.memo = req.memo;
  p.fee_granter = req.fee_granter;
  return p;
}

Result<vc::SimParams> to_sim_params(const SimulateRequest& req) {
  vc::SimParams p;
  if (auto read = read_common(req, p); !read) return fail(read.error());
  return p;
}

}  // namespace morv
