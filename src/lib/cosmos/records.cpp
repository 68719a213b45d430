/*
 * Ties the request and result structs to the shared record reader and writer, and reads the sign
 * intent by rules of its own. For an intent, read_value finds the kind first, read_intent_kind
 * turns it into an index, and read_intent_fields fills the variant alternative at that index. This
 * works only while kIntentKinds and IntentPayload::Value keep the same order. The field lists also
 * set the order of the array form, so moving an entry changes which requests are accepted.
 */
#include "lib/cosmos/records.h"

#include "lib/core/record_reader.h"
#include "lib/core/record_writer.h"

#include <algorithm>
#include <variant>

namespace morv {

// The MORV_DEF fields may be left out. The signer fields are accepted by name only, so the array
// form ends with rpc, and a new positional field placed earlier would shift all those after it.
MORV_RECORD(SignRequest, MORV_REQ(SignRequest, prefix), MORV_REQ(SignRequest, rest), MORV_REQ(SignRequest, chain_id),
            MORV_REQ(SignRequest, account_number), MORV_REQ(SignRequest, sequence), MORV_REQ(SignRequest, fee_denom),
            MORV_REQ(SignRequest, fee_amount), MORV_REQ(SignRequest, gas_limit), MORV_REQ(SignRequest, memo),
            MORV_REQ(SignRequest, intent), MORV_DEF(SignRequest, fee_granter), MORV_DEF(SignRequest, rpc),
            MORV_BY_NAME(SignRequest, signer_index), MORV_BY_NAME(SignRequest, signer_address))
MORV_RECORD(SimulateRequest, MORV_REQ(SimulateRequest, prefix), MORV_REQ(SimulateRequest, rest),
            MORV_REQ(SimulateRequest, chain_id), MORV_REQ(SimulateRequest, account_number),
            MORV_REQ(SimulateRequest, sequence), MORV_REQ(SimulateRequest, fee_denom),
            MORV_REQ(SimulateRequest, intent))
// The kinds of the sign intent: records of their own, named as variants.
#define MORV_INTENT_VARIANT(V, ...) \
  MORV_RECORD_INFO(IntentPayload::V, "struct variant", "IntentPayload::" #V, __VA_ARGS__)
using IP = IntentPayload;
// The order of these lines is free, since the index comes from the variant, but the fields inside
// each one are positional: an array request reads ["send", to, denom, amount].
MORV_INTENT_VARIANT(Send, MORV_REQ(IP::Send, to), MORV_REQ(IP::Send, denom), MORV_REQ(IP::Send, amount))
MORV_INTENT_VARIANT(Delegate, MORV_REQ(IP::Delegate, validator), MORV_REQ(IP::Delegate, denom),
                    MORV_REQ(IP::Delegate, amount))
MORV_INTENT_VARIANT(Claim, MORV_REQ(IP::Claim, validators))
MORV_INTENT_VARIANT(ClaimYield, MORV_DEF(IP::ClaimYield, denoms))
MORV_INTENT_VARIANT(IbcTransfer, MORV_REQ(IP::IbcTransfer, source_channel), MORV_REQ(IP::IbcTransfer, receiver),
                    MORV_REQ(IP::IbcTransfer, denom), MORV_REQ(IP::IbcTransfer, amount),
                    MORV_REQ(IP::IbcTransfer, timeout_timestamp))
MORV_INTENT_VARIANT(UserSwap, MORV_REQ(IP::UserSwap, source_amount), MORV_REQ(IP::UserSwap, target_asset),
                    MORV_REQ(IP::UserSwap, recipient), MORV_REQ(IP::UserSwap, min_output))
MORV_INTENT_VARIANT(IcaWithdrawReward, MORV_REQ(IP::IcaWithdrawReward, controller_port),
                    MORV_REQ(IP::IcaWithdrawReward, channel_id), MORV_REQ(IP::IcaWithdrawReward, host_account),
                    MORV_REQ(IP::IcaWithdrawReward, validator), MORV_REQ(IP::IcaWithdrawReward, denom))
MORV_INTENT_VARIANT(IcaSendHome, MORV_REQ(IP::IcaSendHome, controller_port), MORV_REQ(IP::IcaSendHome, channel_id),
                    MORV_REQ(IP::IcaSendHome, host_account), MORV_REQ(IP::IcaSendHome, denom),
                    MORV_REQ(IP::IcaSendHome, gross_amount))
MORV_INTENT_VARIANT(VenueJoin, MORV_REQ(IP::VenueJoin, channel_id), MORV_REQ(IP::VenueJoin, sender_ica),
                    MORV_REQ(IP::VenueJoin, pool_id), MORV_REQ(IP::VenueJoin, token_in_denom),
                    MORV_REQ(IP::VenueJoin, token_in_amount), MORV_REQ(IP::VenueJoin, share_out_min_amount))

namespace {

using json_strict::Json;
using json_strict::Ref;

// The order in which a refusal names the kinds: every kind once.
constexpr std::array<std::string_view, 9> kListedKinds = {
    "send",     "delegate",          "claim",       "claimyield", "ibctransfer",
    "userswap", "icawithdrawreward", "icasendhome", "venuejoin",
};
// Stops the build when a kind is missing from the listing, repeated or spelled differently; both
// lengths are compared too.
static_assert(std::is_permutation(kListedKinds.begin(), kListedKinds.end(), kIntentKinds.begin(), kIntentKinds.end()));

// The intent's kind: a string naming one of the kinds exactly; its index.
Result<void> read_intent_kind(const Ref& in, std::size_t& index) {
  // The match is exact and case-sensitive, so "Send" is refused.
  const Json& v = in.value();
  if (!v.is_string()) return record_reader::invalid_type(in, "variant identifier");
  const auto& s = v.get_ref<const Json::string_t&>();
  const std::string_view text(s.data(), s.size());
  const auto it = std::find(kIntentKinds.begin(), kIntentKinds.end(), text);
  if (it != kIntentKinds.end()) {
    // The position in kIntentKinds is the variant index: "ibctransfer" gives 3, the place of
    // IbcTransfer. kListedKinds has it at 4 and must not be used for this.
    index = static_cast<std::size_t>(it - kIntentKinds.begin());
    return ok();
  }
  // Never the value: it may be a secret sent in the wrong place.
  std::string reason = "unknown variant, expected one of ";
  // Builds "`send`, `delegate`, ..." with no comma before the first name.
  for (std::size_t i = 0; i < kListedKinds.size(); ++i) {
    if (i) reason += ", ";
    reason += "`" + std::string(kListedKinds[i]) + "`";
  }
  return fail(std::move(reason));
}

// Reads the fields of the kind at `index` (from the object, or from the
// array after its first element).
template <std::size_t I = 0>
Result<void> read_intent_fields(std::size_t index, const Ref& in, IntentPayload& out) {
  // Turns the runtime index into a compile-time one by stepping through the alternatives: index 2
  // passes I = 0 and 1, then reads a Claim at I = 2.
  if constexpr (I < std::variant_size_v<IntentPayload::Value>) {
    if (index != I) return read_intent_fields<I + 1>(index, in, out);
    // The fields are read into a local value and moved to `out` only on success, so a failed read
    // leaves `out` as it was.
    std::variant_alternative_t<I, IntentPayload::Value> fields{};
    Result<void> read =
        in.shape().is_array() ? record_reader::read_tagged_array(in, fields) : record_reader::read_object(in, fields);
    if (!read) return read;
    out.value = std::move(fields);
    return ok();
  } else {
    // Ends the recursion. An index from read_intent_kind is below 9, so it matches an alternative
    // before getting here.
    return fail("missing field `kind`");
  }
}

}  // namespace

// Accepts an object tagged by "kind" or an array that starts with it; the same kind and field
// readers serve both forms.
Result<void> read_value(const Ref& in, IntentPayload& out) {
  const Json& v = in.shape();
  std::size_t kind = 0;
  if (v.is_object()) {
    // The kind decides which members are fields, so it is read first.
    if (!v.contains("kind")) return fail("missing field `kind`");
    // contains() cannot tell one "kind" from two, so a repeat is refused before either value is
    // used to choose the fields.
    if (in.repeated("kind")) return fail("duplicate field `kind`");
    if (auto read = read_intent_kind(in.member("kind"), kind); !read) return read;
  } else if (v.is_array()) {
    // An empty array has no element 0 to read, so it is reported as a missing kind.
    if (v.empty()) return fail("missing field `kind`");
    if (auto read = read_intent_kind(in.element(0), kind); !read) return read;
  } else {
    // Null, text, numbers and booleans end here.
    return record_reader::invalid_type(in, "internally tagged enum IntentPayload");
  }
  return read_intent_fields(kind, in, out);
}

// Only the two outer requests are defined this way; the intent kinds are read through read_object
// and read_tagged_array above.
MORV_DEFINE_RECORD(SignRequest)
MORV_DEFINE_RECORD(SimulateRequest)

MORV_RESULT(SimulateResult, MORV_OUT(SimulateResult, gas_used))
MORV_RESULT(BroadcastResult, MORV_OUT(BroadcastResult, txhash), MORV_OUT(BroadcastResult, code),
            MORV_OUT(BroadcastResult, raw_log), MORV_OUT(BroadcastResult, pending))
MORV_DEFINE_RESULT(SimulateResult)
MORV_DEFINE_RESULT(BroadcastResult)

}  // namespace morv
