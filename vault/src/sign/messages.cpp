// The messages of each intent: four published Cosmos SDK and IBC messages
// through their schemas, five messages of the maker's chains by hand.
#include <variant>

#include "cosmos/bank/v1beta1/tx.pb.h"
#include "cosmos/distribution/v1beta1/tx.pb.h"
#include "cosmos/staking/v1beta1/tx.pb.h"
#include "ibc/applications/transfer/v1/tx.pb.h"
#include "sign/assembly.h"
#include "sign/hand_encoder.h"
#include "vault/bech32.h"
#include "vault/encoding.h"

namespace vault::cosmos {
namespace {

// A type URL tells the reader of an Any how to parse its value, so each one must stay paired with
// the encoding done in the overload that packs it.
constexpr std::string_view kMsgSend = "/cosmos.bank.v1beta1.MsgSend";
constexpr std::string_view kMsgDelegate = "/cosmos.staking.v1beta1.MsgDelegate";
constexpr std::string_view kMsgWithdrawDelegatorReward = "/cosmos.distribution.v1beta1.MsgWithdrawDelegatorReward";
constexpr std::string_view kMsgTransfer = "/ibc.applications.transfer.v1.MsgTransfer";
constexpr std::string_view kMsgSendIcaWithdrawReward = "/liquid.nativeyield.v1.MsgSendICAWithdrawReward";
constexpr std::string_view kMsgVenueJoin = "/liquid.venue.v1.MsgVenueJoin";
constexpr std::string_view kMsgSendIcaSendHome = "/liquid.nativeyield.v1.MsgSendICASendHome";
constexpr std::string_view kMsgSwapToBridge = "/morv.swap.v1.MsgSwapToBridge";
constexpr std::string_view kMsgClaimRewards = "/morv.distributor.v1.MsgClaimRewards";

constexpr std::string_view kTransferPort = "transfer";
constexpr std::string_view kIcaControllerPrefix = "icacontroller-";

// Builds the messages of one intent into `out`; false when a field is refused.
class MessageBuilder {
 public:
  // Keeps a view of the signer and a reference to the vector, so both must outlive the builder.
  MessageBuilder(std::string_view signer, std::uint64_t now_unix_ns, std::vector<::morv::wire::Any>& out)
      : signer_(signer), now_(now_unix_ns), out_(out) {}

  bool operator()(const Intent::Send& s) {
    std::optional<std::string> to = checked_address(s.to);
    if (!to || !valid_denom(s.denom)) return false;
    ::cosmos::bank::v1beta1::MsgSend m;
    m.set_from_address(std::string(signer_));
    m.set_to_address(std::move(*to));
    // The amount of a MsgSend is a repeated field; exactly one coin is added to it.
    set_coin(*m.add_amount(), s.denom, s.amount);
    return pack(kMsgSend, m);
  }

  bool operator()(const Intent::Delegate& d) {
    std::optional<std::string> validator = checked_address(d.validator);
    if (!validator || !valid_denom(d.denom)) return false;
    ::cosmos::staking::v1beta1::MsgDelegate m;
    m.set_delegator_address(std::string(signer_));
    m.set_validator_address(std::move(*validator));
    set_coin(*m.mutable_amount(), d.denom, d.amount);
    return pack(kMsgDelegate, m);
  }

  // One message per validator, in the order given. A duplicate entry gets a second message, and an
  // empty list adds none and still succeeds.
  bool operator()(const Intent::Claim& c) {
    out_.reserve(c.validators.size());
    for (const std::string& entry : c.validators) {
      std::optional<std::string> validator = checked_address(entry);
      // Messages of earlier validators are already in out_ at this point; build_messages discards
      // the whole vector on false, so no partial claim gets out.
      if (!validator) return false;
      ::cosmos::distribution::v1beta1::MsgWithdrawDelegatorReward m;
      m.set_delegator_address(std::string(signer_));
      m.set_validator_address(std::move(*validator));
      if (!pack(kMsgWithdrawDelegatorReward, m)) return false;
    }
    return true;
  }

  bool operator()(const Intent::IbcTransfer& t) {
    if (t.amount == 0 || t.denom.empty() || !valid_denom(t.denom)) return false;
    // Strictly in the future, and at most the window ahead (no overflow in 128 bits).
    const u128 latest = u128{now_} + kMaxIbcTimeoutAheadNs;
    // With now_ at 1000, a timeout of 1000 is refused and 1001 passes; the last one accepted is
    // 1000 + kMaxIbcTimeoutAheadNs.
    if (t.timeout_timestamp <= now_ || u128{t.timeout_timestamp} > latest) return false;
    ::ibc::applications::transfer::v1::MsgTransfer m;
    m.set_source_port(std::string(kTransferPort));
    m.set_source_channel(t.source_channel);
    set_coin(*m.mutable_token(), t.denom, t.amount);
    m.set_sender(std::string(signer_));
    m.set_receiver(t.receiver);
    // The timestamp is the one timeout given; no timeout height is set.
    m.set_timeout_timestamp(t.timeout_timestamp);
    return pack(kMsgTransfer, m);
  }

  bool operator()(const Intent::IcaWithdrawReward& w) {
    // encode_proto_string silently leaves out an empty field, so a missing value has to be refused
    // here or the message would go out without it.
    if (w.controller_port.empty() || w.channel_id.empty() || w.host_account.empty() || w.validator.empty() ||
        w.denom.empty()) {
      return false;
    }
    std::string v = interchain_head(w.controller_port, w.channel_id, w.host_account);
    encode_proto_string(v, 6, w.validator);
    encode_proto_string(v, 7, w.denom);
    return pack_bytes(kMsgSendIcaWithdrawReward, std::move(v));
  }

  bool operator()(const Intent::VenueJoin& j) {
    if (j.channel_id.empty() || j.sender_ica.empty() || j.pool_id == 0 || j.token_in_denom.empty() ||
        j.token_in_amount.empty()) {
      return false;
    }
    // The port is derived from the signer here, while the other two interchain-account messages
    // take theirs from the intent.
    std::string controller(kIcaControllerPrefix);
    controller.append(signer_);
    std::string v;
    encode_proto_string(v, 1, signer_);
    encode_proto_string(v, 2, controller);
    encode_proto_string(v, 3, j.channel_id);
    encode_proto_string(v, 4, j.sender_ica);
    // A pool_id of 0 would be left out, hence the check above. A pool_id of 300 becomes the key
    // 0x28 (5 << 3) and the varint 0xac 0x02.
    encode_proto_varint(v, 5, j.pool_id);
    encode_proto_string(v, 6, j.token_in_denom);
    encode_proto_string(v, 7, j.token_in_amount);
    encode_proto_string(v, 8, j.share_out_min_amount);  // left out when empty
    return pack_bytes(kMsgVenueJoin, std::move(v));
  }

  bool operator()(const Intent::IcaSendHome& h) {
    if (h.controller_port.empty() || h.channel_id.empty() || h.host_account.empty() || h.denom.empty() ||
        h.gross_amount == 0) {
      return false;
    }
    std::string v = interchain_head(h.controller_port, h.channel_id, h.host_account);
    encode_proto_string(v, 6, h.denom);
    // Written as a varint, unlike the amounts of UserSwap and the coins, which go out as decimal
    // text.
    encode_proto_varint(v, 7, h.gross_amount);
    return pack_bytes(kMsgSendIcaSendHome, std::move(v));
  }

  bool operator()(const Intent::UserSwap& s) {
    if (s.source_amount == 0 || s.target_asset.empty() || s.recipient.empty()) return false;
    std::string v;
    encode_proto_string(v, 1, signer_);
    encode_proto_string(v, 2, encoding::decimal(s.source_amount));
    encode_proto_string(v, 3, s.target_asset);
    encode_proto_string(v, 4, s.recipient);
    // The test is on the number because its text would be "0", which is not empty and so would be
    // written. With min_output at 0 the field is absent.
    if (s.min_output != 0) encode_proto_string(v, 5, encoding::decimal(s.min_output));
    return pack_bytes(kMsgSwapToBridge, std::move(v));
  }

  bool operator()(const Intent::ClaimYield& c) {
    std::string v;
    encode_proto_string(v, 1, signer_);
    // A repeated field by hand: each denom is written with its own key for field 2. With no denoms
    // the message holds the signer alone.
    for (const std::string& denom : c.denoms) {
      // Refuses a denom that is empty or only white space; the encoder would drop the empty one
      // without a word and write the blank one.
      if (encoding::trim_unicode_space(denom).empty()) return false;
      encode_proto_string(v, 2, denom);  // untrimmed
    }
    return pack_bytes(kMsgClaimRewards, std::move(v));
  }

 private:
  // Fields 1 to 5 of both interchain-account messages: the signer, the
  // controller port, the channel, the signer again, the host account.
  std::string interchain_head(const std::string& controller_port, const std::string& channel_id,
                              const std::string& host_account) const {
    std::string v;
    encode_proto_string(v, 1, signer_);
    encode_proto_string(v, 2, controller_port);
    encode_proto_string(v, 3, channel_id);
    encode_proto_string(v, 4, signer_);
    encode_proto_string(v, 5, host_account);
    // Callers append their own fields from 6 up, which keeps the fields in ascending order.
    return v;
  }

  // The amount goes in as decimal text, so a u128 beyond 64 bits keeps its full value.
  static void set_coin(::cosmos::base::v1beta1::Coin& coin, const std::string& denom, u128 amount) {
    coin.set_denom(denom);
    coin.set_amount(encoding::decimal(amount));
  }

  // For messages with a generated schema. It serializes before touching out_, so a failure adds no
  // entry.
  template <class Message>
  bool pack(std::string_view type_url, const Message& m) {
    std::string value;
    if (!m.SerializeToString(&value)) return false;
    return pack_bytes(type_url, std::move(value));
  }

  // The common end of both paths, schema and hand-written: appends one Any to out_. It has no
  // failure of its own, so a false from an overload comes from its field checks or from
  // serialization.
  bool pack_bytes(std::string_view type_url, std::string value) {
    ::morv::wire::Any& any = out_.emplace_back();
    any.set_type_url(std::string(type_url));
    any.set_value(std::move(value));
    return true;
  }

  std::string_view signer_;
  std::uint64_t now_;
  std::vector<::morv::wire::Any>& out_;
};

}  // namespace

// Returns the address encoded again from its decoded parts, so a message carries the encoder's
// spelling and not the caller's text. The prefix is kept as decoded.
std::optional<std::string> checked_address(std::string_view text) {
  // The decoder forgives surrounding white space; an address does not.
  if (encoding::trim_unicode_space(text).size() != text.size()) return std::nullopt;
  std::optional<bech32::Decoded> d = bech32::decode(text);
  if (!d) return std::nullopt;
  return bech32::encode(d->prefix, d->data);
}

// Allows ASCII letters, digits and '/', so "ibc/27AB" passes and "a-b" does not. Empty text passes
// too; a caller that needs a denom must test for that itself, as the IBC transfer does.
bool valid_denom(std::string_view denom) noexcept {
  for (char c : denom) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/';
    if (!ok) return false;
  }
  return true;
}

VaultResult<std::vector<::morv::wire::Any>> build_messages(const Intent& intent, std::string_view signer,
                                                           std::uint64_t now_unix_ns) {
  std::vector<::morv::wire::Any> out;
  MessageBuilder builder(signer, now_unix_ns, out);
  // The visit picks the overload by the alternative the intent holds, so a new kind of intent
  // needs an overload in MessageBuilder to compile. Each refusal ends in the same TxBuild error,
  // without saying which field caused it.
  if (!std::visit(builder, intent.value)) return fail(VaultError(VaultError::Kind::TxBuild));
  return out;
}

}  // namespace vault::cosmos
