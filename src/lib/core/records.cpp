#include "lib/core/records.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <span>
#include <string_view>

namespace morv {
namespace {

using json_strict::Json;
using json_strict::Ref;

// What was found, as refusals name it: only its kind at a quiet position.
std::string describe(const Ref& in) { return in.quiet() ? describe_kind(in.value()) : describe_found(in.value()); }

std::string invalid_type(const Ref& found, std::string_view wanted) {
  return "invalid type: " + describe(found) + ", expected " + std::string(wanted);
}

std::string invalid_value(const Ref& found, std::string_view wanted) {
  return "invalid value: " + describe(found) + ", expected " + std::string(wanted);
}

// Integers of any width: the JSON value must be an integer within [lo, hi].
template <class T>
ReadError read_integer(const Ref& in, T& out, std::string_view wanted) {
  const Json& v = in.value();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return invalid_value(in, wanted);
    out = static_cast<T>(u);
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    const auto s = v.get<std::int64_t>();
    if constexpr (std::is_signed_v<T>) {
      if (s < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          s > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        return invalid_value(in, wanted);
    } else {
      if (s < 0 || static_cast<std::uint64_t>(s) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return invalid_value(in, wanted);
    }
    out = static_cast<T>(s);
    return std::nullopt;
  }
  return invalid_type(in, wanted);
}

enum class Presence { required, defaulted };

template <class T>
struct Field {
  std::string_view name;
  Presence presence;
  ReadError (*read)(const Ref&, T&);
  bool secret;  // read into a wiping buffer: a password
};

template <class>
struct member_of;
template <class C, class V>
struct member_of<V C::*> {
  using type = C;
};

template <auto M>
ReadError read_member(const Ref& in, typename member_of<decltype(M)>::type& obj) {
  return read_value(in, obj.*M);
}

template <auto M>
constexpr bool is_secret_member() {
  using C = typename member_of<decltype(M)>::type;
  return std::is_same_v<std::remove_cvref_t<decltype(std::declval<C&>().*M)>, vault::SecretBytes>;
}

template <auto M>
constexpr Field<typename member_of<decltype(M)>::type> req(std::string_view name) {
  return {name, Presence::required, &read_member<M>, is_secret_member<M>()};
}
template <auto M>
constexpr Field<typename member_of<decltype(M)>::type> def(std::string_view name) {
  return {name, Presence::defaulted, &read_member<M>, is_secret_member<M>()};
}

template <class T>
struct RecordInfo;

#define MORV_RECORD_INFO(T, word_, name_, ...)      \
  template <>                                       \
  struct RecordInfo<T> {                            \
    static constexpr std::string_view word = word_; \
    static constexpr std::string_view name = name_; \
    static std::span<const Field<T>> fields() {     \
      static const Field<T> list[] = {__VA_ARGS__}; \
      return list;                                  \
    }                                               \
  };
#define MORV_RECORD(T, ...) MORV_RECORD_INFO(T, "struct", #T, __VA_ARGS__)
// The kinds of the sign intent: records of their own, named as variants.
#define MORV_INTENT_VARIANT(V, ...) \
  MORV_RECORD_INFO(IntentPayload::V, "struct variant", "IntentPayload::" #V, __VA_ARGS__)

#define R(T, f) req<&T::f>(#f)
#define D(T, f) def<&T::f>(#f)

MORV_RECORD(ChangePwRequest, R(ChangePwRequest, old_password), R(ChangePwRequest, new_password))
MORV_RECORD(SetSafeRequest, D(SetSafeRequest, cosmos), D(SetSafeRequest, eth), R(SetSafeRequest, password))
MORV_RECORD(SignRequest, R(SignRequest, prefix), R(SignRequest, rest), R(SignRequest, chain_id),
            R(SignRequest, account_number), R(SignRequest, sequence), R(SignRequest, fee_denom),
            R(SignRequest, fee_amount), R(SignRequest, gas_limit), R(SignRequest, memo), R(SignRequest, intent),
            D(SignRequest, fee_granter), D(SignRequest, rpc))
MORV_RECORD(SimulateRequest, R(SimulateRequest, prefix), R(SimulateRequest, rest), R(SimulateRequest, chain_id),
            R(SimulateRequest, account_number), R(SimulateRequest, sequence), R(SimulateRequest, fee_denom),
            R(SimulateRequest, intent))
MORV_RECORD(SweepLeg, R(SweepLeg, prefix), R(SweepLeg, rest), R(SweepLeg, chain_id), R(SweepLeg, account_number),
            R(SweepLeg, sequence), R(SweepLeg, denom), R(SweepLeg, amount), R(SweepLeg, fee_denom),
            R(SweepLeg, fee_amount), R(SweepLeg, gas_limit))
MORV_RECORD(EthTxRequest, R(EthTxRequest, chain_id), R(EthTxRequest, nonce), R(EthTxRequest, max_priority_fee_per_gas),
            R(EthTxRequest, max_fee_per_gas), R(EthTxRequest, gas_limit), R(EthTxRequest, to), R(EthTxRequest, value),
            R(EthTxRequest, data), D(EthTxRequest, rpc))
MORV_RECORD(EthEstimateRequest, R(EthEstimateRequest, from), R(EthEstimateRequest, to), R(EthEstimateRequest, value),
            R(EthEstimateRequest, data), D(EthEstimateRequest, rpc))
MORV_RECORD(LiquidBondIntentSubmitRequest, R(LiquidBondIntentSubmitRequest, intent))
MORV_RECORD(LiquidWithdrawRequestSubmitRequest, R(LiquidWithdrawRequestSubmitRequest, host_id),
            R(LiquidWithdrawRequestSubmitRequest, host_account))
MORV_RECORD(MinerStartReq, R(MinerStartReq, host), D(MinerStartReq, port), R(MinerStartReq, account),
            D(MinerStartReq, threads), D(MinerStartReq, light))
MORV_RECORD(ProviderListReq, R(ProviderListReq, blob_dir))
MORV_RECORD(ProviderStoreReq, R(ProviderStoreReq, blob_dir), R(ProviderStoreReq, cid), R(ProviderStoreReq, data_b64))
MORV_RECORD(ProviderAuditReq, R(ProviderAuditReq, blob_dir), R(ProviderAuditReq, cid), R(ProviderAuditReq, offset),
            R(ProviderAuditReq, len))
MORV_RECORD(ProviderProveReq, R(ProviderProveReq, blob_dir), R(ProviderProveReq, challenge))
MORV_RECORD(ProviderRetrieveReq, R(ProviderRetrieveReq, blob_dir), R(ProviderRetrieveReq, challenge))
MORV_RECORD(Challenge, R(Challenge, verdict_id), R(Challenge, contract_id), R(Challenge, provider_id),
            R(Challenge, cid), R(Challenge, replica_id), R(Challenge, archive_class), R(Challenge, proof_family),
            R(Challenge, worldview_id), R(Challenge, challenge_nonce), D(Challenge, proof_id),
            D(Challenge, reason_tag), D(Challenge, primitive), D(Challenge, epoch), D(Challenge, proof_size_bytes),
            D(Challenge, leaf_index))
MORV_RECORD(RetrievalChallenge, R(RetrievalChallenge, verdict_id), R(RetrievalChallenge, challenge_id),
            R(RetrievalChallenge, session_id), R(RetrievalChallenge, receipt_id), R(RetrievalChallenge, response_id),
            R(RetrievalChallenge, contract_id), R(RetrievalChallenge, cid), R(RetrievalChallenge, provider_id),
            R(RetrievalChallenge, replica_id), R(RetrievalChallenge, worldview_id), R(RetrievalChallenge, nonce),
            R(RetrievalChallenge, random_seed_hash), R(RetrievalChallenge, start_byte),
            R(RetrievalChallenge, end_byte), R(RetrievalChallenge, opened_height),
            R(RetrievalChallenge, served_height), R(RetrievalChallenge, proof_id), D(RetrievalChallenge, reason_tag),
            D(RetrievalChallenge, primitive))

using IP = IntentPayload;
MORV_INTENT_VARIANT(Send, R(IP::Send, to), R(IP::Send, denom), R(IP::Send, amount))
MORV_INTENT_VARIANT(Delegate, R(IP::Delegate, validator), R(IP::Delegate, denom), R(IP::Delegate, amount))
MORV_INTENT_VARIANT(Claim, R(IP::Claim, validators))
MORV_INTENT_VARIANT(ClaimYield, D(IP::ClaimYield, denoms))
MORV_INTENT_VARIANT(IbcTransfer, R(IP::IbcTransfer, source_channel), R(IP::IbcTransfer, receiver),
                    R(IP::IbcTransfer, denom), R(IP::IbcTransfer, amount), R(IP::IbcTransfer, timeout_timestamp))
MORV_INTENT_VARIANT(UserSwap, R(IP::UserSwap, source_amount), R(IP::UserSwap, target_asset),
                    R(IP::UserSwap, recipient), R(IP::UserSwap, min_output))
MORV_INTENT_VARIANT(IcaWithdrawReward, R(IP::IcaWithdrawReward, controller_port), R(IP::IcaWithdrawReward, channel_id),
                    R(IP::IcaWithdrawReward, host_account), R(IP::IcaWithdrawReward, validator),
                    R(IP::IcaWithdrawReward, denom))
MORV_INTENT_VARIANT(IcaSendHome, R(IP::IcaSendHome, controller_port), R(IP::IcaSendHome, channel_id),
                    R(IP::IcaSendHome, host_account), R(IP::IcaSendHome, denom), R(IP::IcaSendHome, gross_amount))
MORV_INTENT_VARIANT(VenueJoin, R(IP::VenueJoin, channel_id), R(IP::VenueJoin, sender_ica), R(IP::VenueJoin, pool_id),
                    R(IP::VenueJoin, token_in_denom), R(IP::VenueJoin, token_in_amount),
                    R(IP::VenueJoin, share_out_min_amount))

#undef R
#undef D
#undef MORV_INTENT_VARIANT
#undef MORV_RECORD
#undef MORV_RECORD_INFO

template <class T>
std::string length_description() {
  const std::size_t n = RecordInfo<T>::fields().size();
  return std::string(RecordInfo<T>::word) + " " + std::string(RecordInfo<T>::name) + " with " + std::to_string(n) +
         (n == 1 ? " element" : " elements");
}

template <class T>
ReadError read_object(const Ref& in, T& out) {
  const auto fields = RecordInfo<T>::fields();
  const Json& obj = in.value();
  // Members that are not a field of this record are skipped unread; the
  // others are examined in byte order of their names.
  std::vector<std::pair<std::string_view, const Field<T>*>> named;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string_view name(it.key().data(), it.key().size());
    const auto f = std::find_if(fields.begin(), fields.end(), [&](const Field<T>& x) { return x.name == name; });
    if (f != fields.end()) named.emplace_back(name, &*f);
  }
  std::sort(named.begin(), named.end());

  std::vector<bool> given(fields.size(), false);
  for (const auto& [name, f] : named) {
    if (in.repeated(name)) return "duplicate field `" + std::string(name) + "`";
    if (auto e = f->read(in.member(name), out)) return e;
    given[static_cast<std::size_t>(f - fields.data())] = true;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!given[i] && fields[i].presence == Presence::required)
      return "missing field `" + std::string(fields[i].name) + "`";
  }
  return std::nullopt;
}

// The fields are the array's elements from index `first` on; lengths in the
// refusals count those elements only.
template <class T>
ReadError read_array(const Ref& in, T& out, std::size_t first = 0) {
  const auto fields = RecordInfo<T>::fields();
  const std::size_t len = in.value().size() - first;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i < len) {
      if (auto e = fields[i].read(in.element(first + i), out)) return e;
    } else if (fields[i].presence == Presence::required) {
      return "invalid length " + std::to_string(i) + ", expected " + length_description<T>();
    }
  }
  if (len > fields.size()) return "invalid length " + std::to_string(len) + ", expected fewer elements in array";
  return std::nullopt;
}

// The intent's kind: a string naming one of the kinds exactly; its index.
ReadError read_intent_kind(const Ref& in, std::size_t& index) {
  const Json& v = in.value();
  if (!v.is_string()) return invalid_type(in, "variant identifier");
  const auto& s = v.get_ref<const Json::string_t&>();
  const std::string_view text(s.data(), s.size());
  const auto& kinds = vault::cosmos::kIntentKinds;
  const auto it = std::find(kinds.begin(), kinds.end(), text);
  if (it != kinds.end()) {
    index = static_cast<std::size_t>(it - kinds.begin());
    return std::nullopt;
  }
  std::string reason = "unknown variant `" + std::string(text) + "`, expected one of ";
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (i) reason += ", ";
    reason += "`" + std::string(kinds[i]) + "`";
  }
  return reason;
}

// Reads the fields of the kind at `index` (from the object, or from the
// array after its first element).
template <std::size_t I = 0>
ReadError read_intent_fields(std::size_t index, const Ref& in, IntentPayload& out) {
  if constexpr (I < std::variant_size_v<IntentPayload::Value>) {
    if (index != I) return read_intent_fields<I + 1>(index, in, out);
    std::variant_alternative_t<I, IntentPayload::Value> fields{};
    ReadError e = in.value().is_array() ? read_array(in, fields, 1) : read_object(in, fields);
    if (e) return e;
    out.value = std::move(fields);
    return std::nullopt;
  } else {
    return "missing field `kind`";
  }
}

// A record with a password among its fields never shows what it found
// anywhere inside it: not a secret typed into the wrong field, nor the whole
// record sent as one string.
template <class T>
bool holds_secret() {
  const auto fields = RecordInfo<T>::fields();
  return std::any_of(fields.begin(), fields.end(), [](const Field<T>& f) { return f.secret; });
}

}  // namespace

std::string describe_kind(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_float:
      return "floating point";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string describe_found(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: {
      const double d = v.get<double>();
      const Json::string_t dumped = v.dump();
      std::string text(dumped.data(), dumped.size());
      if (std::isfinite(d) && text.find_first_of(".eE") == std::string::npos) text += ".0";
      return "floating point `" + text + "`";
    }
    case Json::value_t::string: {
      const Json::string_t dumped = v.dump();
      return "string " + std::string(dumped.data(), dumped.size());
    }
    default:
      return describe_kind(v);
  }
}

ReadError read_value(const Ref& in, std::string& out) {
  if (!in.value().is_string()) return invalid_type(in, "a string");
  const auto& s = in.value().get_ref<const Json::string_t&>();
  out.assign(s.data(), s.size());
  return std::nullopt;
}

ReadError read_value(const Ref& in, vault::SecretBytes& out) {
  const Json& v = in.value();
  // Only the kind of value: a secret typed into the wrong place stays out of
  // the message.
  if (!v.is_string()) return invalid_type(in.quieted(), "a string");
  const auto& s = v.get_ref<const Json::string_t&>();
  out = vault::SecretBytes::from_text(std::string_view(s.data(), s.size()));
  return std::nullopt;
}

ReadError read_value(const Ref& in, bool& out) {
  if (!in.value().is_boolean()) return invalid_type(in, "a boolean");
  out = in.value().get<bool>();
  return std::nullopt;
}

ReadError read_value(const Ref& in, std::uint16_t& out) { return read_integer(in, out, "u16"); }
ReadError read_value(const Ref& in, std::uint32_t& out) { return read_integer(in, out, "u32"); }
ReadError read_value(const Ref& in, std::uint64_t& out) { return read_integer(in, out, "u64"); }
ReadError read_value(const Ref& in, std::int64_t& out) { return read_integer(in, out, "i64"); }

ReadError read_value(const Ref& in, json_strict::Document& out) {
  out = in.copy();
  return std::nullopt;
}

ReadError read_value(const Ref& in, std::vector<std::string>& out) {
  const Json& v = in.value();
  if (!v.is_array()) return invalid_type(in, "a sequence");
  out.clear();
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::string item;
    if (auto e = read_value(in.element(i), item)) return e;
    out.push_back(std::move(item));
  }
  return std::nullopt;
}

ReadError read_value(const Ref& in, IntentPayload& out) {
  const Json& v = in.value();
  std::size_t kind = 0;
  if (v.is_object()) {
    // The kind decides which members are fields, so it is read first.
    if (!v.contains("kind")) return "missing field `kind`";
    if (in.repeated("kind")) return "duplicate field `kind`";
    if (auto e = read_intent_kind(in.member("kind"), kind)) return e;
  } else if (v.is_array()) {
    if (v.empty()) return "missing field `kind`";
    if (auto e = read_intent_kind(in.element(0), kind)) return e;
  } else {
    return invalid_type(in, "internally tagged enum IntentPayload");
  }
  return read_intent_fields(kind, in, out);
}

ReadError read_value(const Ref& in, Challenge& out) { return read_record(in, out); }
ReadError read_value(const Ref& in, RetrievalChallenge& out) { return read_record(in, out); }

template <class T>
ReadError read_record(const Ref& given, T& out) {
  const Ref in = holds_secret<T>() ? given.quieted() : given;
  const Json& v = in.value();
  if (v.is_object()) return read_object(in, out);
  if (v.is_array()) return read_array(in, out);
  return invalid_type(in, record_description<T>());
}

template <class T>
ReadError read_record_list(const Ref& in, std::vector<T>& out) {
  const Json& v = in.value();
  if (!v.is_array()) return invalid_type(in, "a sequence");
  out.clear();
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    T item{};
    if (auto e = read_record(in.element(i), item)) return e;
    out.push_back(std::move(item));
  }
  return std::nullopt;
}

template <class T>
std::string record_description() {
  return "struct " + std::string(RecordInfo<T>::name);
}

template <class T>
std::size_t record_field_count() {
  return RecordInfo<T>::fields().size();
}

#define MORV_DEFINE_RECORD(T)                                                     \
  template ReadError read_record<T>(const Ref&, T&);                             \
  template ReadError read_record_list<T>(const Ref&, std::vector<T>&);           \
  template std::string record_description<T>();                                 \
  template std::size_t record_field_count<T>();
MORV_RECORD_TYPES(MORV_DEFINE_RECORD)
#undef MORV_DEFINE_RECORD

}  // namespace morv
