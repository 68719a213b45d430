// Request records: the record-shaped arguments of the commands, and their
// reader. A record arrives either as a JSON object (members by exact name,
// undeclared members ignored, a repeated declared member refused) or as a
// JSON array holding the fields in declaration order. Defaulted fields may be
// left out in both forms and then keep the default written below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/core/json_strict.h"
#include "vault/secret.h"
#include "vault/sign/cosmos_tx.h"

namespace morv {

// A refusal of the reader: one plain reason text, or nothing on success.
using ReadError = std::optional<std::string>;

struct ChangePwRequest {
  vault::SecretBytes old_password;
  vault::SecretBytes new_password;
};

struct SetSafeRequest {
  std::optional<std::string> cosmos;
  std::optional<std::string> eth;
  vault::SecretBytes password;
};

// The sign intent, read by its own rules (see read_value below); its number
// texts are parsed later, by the command.
using vault::cosmos::IntentPayload;

struct SignRequest {
  std::string prefix, rest, chain_id, account_number, sequence, fee_denom, fee_amount, gas_limit, memo;
  IntentPayload intent;
  std::optional<std::string> fee_granter;
  std::optional<std::string> rpc;
};

struct SimulateRequest {
  std::string prefix, rest, chain_id, account_number, sequence, fee_denom;
  IntentPayload intent;
};

struct SweepLeg {
  std::string prefix, rest, chain_id, account_number, sequence, denom, amount, fee_denom, fee_amount, gas_limit;
};

struct EthTxRequest {
  std::string chain_id, nonce, max_priority_fee_per_gas, max_fee_per_gas, gas_limit, to, value, data;
  std::optional<std::string> rpc;
};

struct EthEstimateRequest {
  std::string from, to, value, data;
  std::optional<std::string> rpc;
};

struct LiquidBondIntentSubmitRequest {
  json_strict::Document intent;  // taken whole, unread
};

struct LiquidWithdrawRequestSubmitRequest {
  std::string host_id, host_account;
};

struct MinerStartReq {
  std::string host;
  std::optional<std::uint16_t> port;
  std::string account;
  std::optional<std::uint32_t> threads;
  std::optional<bool> light;
};

struct ProviderListReq {
  std::string blob_dir;
};

struct ProviderStoreReq {
  std::string blob_dir, cid, data_b64;
};

struct ProviderAuditReq {
  std::string blob_dir;
  std::string cid;
  std::uint64_t offset = 0;
  std::uint64_t len = 0;
};

struct Challenge {
  std::string verdict_id, contract_id, provider_id, cid, replica_id, archive_class, proof_family, worldview_id,
      challenge_nonce;
  std::string proof_id;
  std::string reason_tag = "storage-proof";
  std::string primitive = "zkp";
  std::int64_t epoch = 0;
  std::int64_t proof_size_bytes = 0;
  std::optional<std::uint64_t> leaf_index;
};

struct RetrievalChallenge {
  std::string verdict_id, challenge_id, session_id, receipt_id, response_id, contract_id, cid, provider_id, replica_id,
      worldview_id, nonce, random_seed_hash;
  std::uint64_t start_byte = 0;
  std::uint64_t end_byte = 0;
  std::int64_t opened_height = 0;
  std::int64_t served_height = 0;
  std::string proof_id;
  std::string reason_tag = "proof_accepted";
  std::string primitive = "zkp";
};

struct ProviderProveReq {
  std::string blob_dir;
  Challenge challenge;
};

struct ProviderRetrieveReq {
  std::string blob_dir;
  RetrievalChallenge challenge;
};

// Reads a record of type T from `in` into `out` (which starts with its
// defaults). Returns the refusal reason, or nothing when the record was read.
template <class T>
ReadError read_record(const json_strict::Ref& in, T& out);

// Reads a JSON array whose elements are each a record of type T.
template <class T>
ReadError read_record_list(const json_strict::Ref& in, std::vector<T>& out);

// The type's name in messages ("struct ChangePwRequest"), and its field count.
template <class T>
std::string record_description();
template <class T>
std::size_t record_field_count();

// Readers of single values, shared with the argument reader. Each returns
// "invalid type: {found}, expected {wanted}" or, for a number out of range,
// "invalid value: {found}, expected {wanted}"; at a quiet position {found}
// is only the kind of value.
ReadError read_value(const json_strict::Ref& in, std::string& out);
ReadError read_value(const json_strict::Ref& in, vault::SecretBytes& out);  // never echoes what it found
ReadError read_value(const json_strict::Ref& in, bool& out);
ReadError read_value(const json_strict::Ref& in, std::uint16_t& out);
ReadError read_value(const json_strict::Ref& in, std::uint32_t& out);
ReadError read_value(const json_strict::Ref& in, std::uint64_t& out);
ReadError read_value(const json_strict::Ref& in, std::int64_t& out);
ReadError read_value(const json_strict::Ref& in, json_strict::Document& out);  // any JSON value
// A JSON array of strings ("a sequence", then "a string" for an element).
ReadError read_value(const json_strict::Ref& in, std::vector<std::string>& out);
// The sign intent: an object tagged by "kind" ({"kind":"send","to":..}) or an
// array holding the kind and then the kind's fields in declaration order.
// The kind is read first and decides which members are fields; the fields
// then follow the record rules above (members in byte order, a repeated
// field refused, missing fields in declaration order; "denoms" may be left
// out). Refusals: "invalid type: {}, expected internally tagged enum
// IntentPayload", "missing field `kind`", "duplicate field `kind`", "invalid
// type: {}, expected variant identifier", "unknown variant `{}`, expected one
// of `send`, ..." and, in the array form, "invalid length {}, expected struct
// variant IntentPayload::Send with 3 elements" (too few fields) or "invalid
// length {}, expected fewer elements in array" (too many), counting the
// elements after the kind.
ReadError read_value(const json_strict::Ref& in, IntentPayload& out);
ReadError read_value(const json_strict::Ref& in, Challenge& out);
ReadError read_value(const json_strict::Ref& in, RetrievalChallenge& out);

// Null (or absence, decided by the caller) gives none; anything else is read as T.
template <class T>
ReadError read_value(const json_strict::Ref& in, std::optional<T>& out) {
  if (in.value().is_null()) {
    out.reset();
    return std::nullopt;
  }
  T v{};
  if (auto e = read_value(in, v)) return e;
  out.emplace(std::move(v));
  return std::nullopt;
}

// How a found JSON value is named in reasons: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_found(const json_strict::Json& v);
// Only its kind, where the value may be secret: "null", "boolean",
// "integer", "floating point", "string", "sequence", "map".
std::string describe_kind(const json_strict::Json& v);

#define MORV_RECORD_TYPES(X)                                                                                     \
  X(ChangePwRequest) X(SetSafeRequest) X(SignRequest) X(SimulateRequest) X(SweepLeg) X(EthTxRequest)            \
  X(EthEstimateRequest) X(LiquidBondIntentSubmitRequest) X(LiquidWithdrawRequestSubmitRequest) X(MinerStartReq) \
  X(ProviderListReq) X(ProviderStoreReq) X(ProviderAuditReq) X(ProviderProveReq) X(ProviderRetrieveReq)         \
  X(Challenge) X(RetrievalChallenge)

#define MORV_DECLARE_RECORD(T)                                                          \
  extern template ReadError read_record<T>(const json_strict::Ref&, T&);               \
  extern template ReadError read_record_list<T>(const json_strict::Ref&, std::vector<T>&); \
  extern template std::string record_description<T>();                                 \
  extern template std::size_t record_field_count<T>();
MORV_RECORD_TYPES(MORV_DECLARE_RECORD)
#undef MORV_DECLARE_RECORD

}  // namespace morv
