/*
 * Checks with GoogleTest how JSON text becomes the program's request records, and how result
 * records become JSON again. Table rows go through one helper that picks a reader by name and
 * hands back the refusal reason as text, so the exact wording is under test. That helper drops the
 * record it fills, so a separate test calls the reader itself and looks at the values and
 * defaults. Field counts are pinned too, because they appear in the messages for the array form.
 * The writer test compares whole output texts, which covers member order as well as values.
 */
#include "lib/core/records.h"
#include "lib/accounts/records.h"
#include "lib/cosmos/records.h"
#include "lib/eth/records.h"
#include "lib/liquid/records.h"
#include "lib/miner/records.h"
#include "lib/provider/records.h"
#include "lib/sweep/records.h"
#include "lib/vault/records.h"

#include <functional>
#include <map>

#include <gtest/gtest.h>

namespace morv {
namespace {

using json_strict::Json;

// Reads `text` as a record of the named type; "" on success, else the reason.
std::string read_as(const std::string& type, const std::string& text) {
  auto doc = json_strict::parse(text);
  // A row with broken JSON gets a text that is neither empty nor a reader's reason, so a typo in a
  // test input fails in both tables instead of passing as an accepted or refused record.
  if (!doc) return "<unparsable test input>";
  // Repeated names come out of the parse beside the value, and the reader needs both: a repeat of
  // a declared field is refused, while a repeat of an undeclared one such as `junk` passes.
  json_strict::Ref ref(doc->value, doc->duplicates);
  // Built once, on the first call. `#T` turns the type into its own key, so a row's name must
  // match the C++ type name exactly. Each reader fills a fresh value-initialised record and
  // returns only the outcome, so nothing carries over from one row to the next. A new record type
  // needs an entry here before a row can use it.
  static const std::map<std::string, std::function<Result<void>(const json_strict::Ref&)>> readers = {
#define MORV_READER(T)                 \
  {#T, [](const json_strict::Ref& r) { \
     T v{};                            \
     return read_record(r, v);         \
   }},
      MORV_READER(ChangePwRequest) MORV_READER(SetSafeRequest) MORV_READER(SignRequest) MORV_READER(SimulateRequest)
          MORV_READER(SweepLeg) MORV_READER(EthTxRequest) MORV_READER(EthEstimateRequest)
              MORV_READER(LiquidBondIntentSubmitRequest) MORV_READER(LiquidWithdrawRequestSubmitRequest)
                  MORV_READER(MinerStartReq) MORV_READER(ProviderListReq) MORV_READER(ProviderStoreReq)
                      MORV_READER(ProviderAuditReq) MORV_READER(ProviderProveReq) MORV_READER(ProviderRetrieveReq)
                          MORV_READER(Challenge) MORV_READER(RetrievalChallenge)
#undef MORV_READER
                              {"legs",
                               [](const json_strict::Ref& r) {
                                 // "legs" is a key of its own, not a type name: it reads a whole
                                 // list of SweepLeg, so rows can tell a refusal of the list itself
                                 // (a map where a sequence is due) from one passed up from an
                                 // element.
                                 std::vector<SweepLeg> v;
                                 return read_record_list(r, v);
                               }},
  };
  // at() throws for a name that is not in the table, so a misspelt type fails the test. The
  // accepted rows compare this text with "".
  return readers.at(type)(ref).error();
}

// `amount` is pasted in as raw JSON, which is why the default carries its own quotes: leg() holds
// the string "5", leg("5") the number 5. The other nine members are valid strings, so a refusal
// can come only from the amount.
std::string leg(const std::string& amount = "\"5\"") {
  return R"({"prefix":"morv","rest":"r","chain_id":"c","account_number":"1","sequence":"2","denom":"umorv","amount":)" +
         amount + R"(,"fee_denom":"umorv","fee_amount":"1","gas_limit":"200000"})";
}

// Holds nine of the fifteen Challenge fields and is accepted as it stands; the other six take
// defaults. Rows that need one more member cut off the closing brace with substr(0, size() - 1)
// and append the member and a new brace, so the text must end in exactly one `}`.
const std::string kChallenge =
    R"({"verdict_id":"v","contract_id":"c","provider_id":"p","cid":"sha256:00","replica_id":"r","archive_class":"a",)"
    R"("proof_family":"f","worldview_id":"w","challenge_nonce":"n"})";

// In array form, a list that is too short is refused at the first position that may not be left
// out, counted from zero, and that position is the length reported. For MinerStartReq `["h"]` has
// one element, but position 1 is optional and position 2 is not, so the text says 2. A list that
// is too long reports its real length instead: ten elements for the nine of EthTxRequest give 10.
TEST(RecordReader, refusal_texts) {
  // The number rows sit outside the range of their type: 70000 is above the u16 limit of 65535, -1
  // and -3 are below zero, and 9223372036854775808 is one more than an i64 holds. Those are
  // invalid values, whereas 1.0 is an invalid type, because a number written with a fraction is
  // not taken as an integer even when it is whole.
  const struct {
    std::string type, input, reason;
  } cases[] = {
      // object form
      {"ChangePwRequest", R"({"new_password":"b"})", "missing field `old_password`"},
      {"ChangePwRequest", R"({"oldPassword":"a","newPassword":"b"})", "missing field `old_password`"},
      {"ChangePwRequest", R"({"old_password":"a","new_password":"b","old_password":"c"})",
       "duplicate field `old_password`"},
      {"ChangePwRequest", R"({"old_password":7,"new_password":"b"})", "invalid type: integer, expected a string"},
      {"SweepLeg", leg("5"), "invalid type: integer, expected a string"},
      {"SweepLeg", leg("5.5"), "invalid type: floating point, expected a string"},
      // members are examined in byte order: "amount" before "denom"
      {"SweepLeg", R"({"denom":1,"amount":true})", "invalid type: boolean, expected a string"},
      // wrong types come before missing fields
      {"SweepLeg", R"({"prefix":null})", "invalid type: null, expected a string"},
      {"MinerStartReq", R"({"host":"h","account":"a","port":70000})", "invalid value: integer, expected u16"},
      {"MinerStartReq", R"({"host":"h","account":"a","threads":-1})", "invalid value: integer, expected u32"},
      {"MinerStartReq", R"({"host":"h","account":"a","light":"yes"})", "invalid type: string, expected a boolean"},
      {"ProviderAuditReq", R"({"blob_dir":"d","cid":"c","offset":1.0,"len":2})",
       "invalid type: floating point, expected u64"},
      {"ProviderAuditReq", R"({"blob_dir":"d","cid":"c","offset":-3,"len":2})", "invalid value: integer, expected u64"},
      {"RetrievalChallenge",
       R"({"verdict_id":"","challenge_id":"","session_id":"","receipt_id":"","response_id":"","contract_id":"",)"
       R"("cid":"","provider_id":"","replica_id":"","worldview_id":"","nonce":"","random_seed_hash":"",)"
       R"("start_byte":0,"end_byte":1,"opened_height":1,"served_height":2})",
       "missing field `proof_id`"},
      // a defaulted field given as null: none for optional types, refused otherwise
      {"Challenge", kChallenge.substr(0, kChallenge.size() - 1) + R"(,"reason_tag":null})",
       "invalid type: null, expected a string"},
      {"Challenge", kChallenge.substr(0, kChallenge.size() - 1) + R"(,"epoch":9223372036854775808})",
       "invalid value: integer, expected i64"},
      // nested records: their own rules, their own names
      {"ProviderProveReq", R"({"blob_dir":"d","challenge":"x"})", "invalid type: string, expected struct Challenge"},
      {"ProviderProveReq", R"({"blob_dir":"d","challenge":{"verdict_id":"v"}})", "missing field `contract_id`"},
      {"ProviderProveReq", R"({"blob_dir":"d","challenge":[]})",
       "invalid length 0, expected struct Challenge with 15 elements"},
      {"ProviderProveReq",
       R"({"blob_dir":"d","challenge":)" + kChallenge.substr(0, kChallenge.size() - 1) + R"(,"cid":"again"}})",
       "duplicate field `cid`"},
      // other values
      {"ChangePwRequest", "null", "invalid type: null, expected struct ChangePwRequest"},
      // A record holding a password never shows what it found, anywhere in it.
      {"ChangePwRequest", R"("pw")", "invalid type: string, expected struct ChangePwRequest"},
      {"ChangePwRequest", "3", "invalid type: integer, expected struct ChangePwRequest"},
      {"SetSafeRequest", R"("{\"password\":\"hunter2\"}")", "invalid type: string, expected struct SetSafeRequest"},
      {"SetSafeRequest", R"({"password":"hunter2","cosmos":["hunter2"]})", "invalid type: sequence, expected a string"},
      {"SetSafeRequest", R"({"password":"p","eth":5.5})", "invalid type: floating point, expected a string"},
      {"SetSafeRequest", R"([null,null,4711])", "invalid type: integer, expected a string"},
      // array form
      {"ChangePwRequest", R"(["a"])", "invalid length 1, expected struct ChangePwRequest with 2 elements"},
      {"ChangePwRequest", R"([])", "invalid length 0, expected struct ChangePwRequest with 2 elements"},
      {"ChangePwRequest", R"(["a","b","c"])", "invalid length 3, expected fewer elements in array"},
      {"ProviderListReq", R"([])", "invalid length 0, expected struct ProviderListReq with 1 element"},
      {"SetSafeRequest", R"([null,null])", "invalid length 2, expected struct SetSafeRequest with 3 elements"},
      {"EthTxRequest", R"(["1","2","3","4","5","6","7"])",
       "invalid length 7, expected struct EthTxRequest with 9 elements"},
      {"EthTxRequest", R"(["1","2","3","4","5","6","7","8",null,"0"])",
       "invalid length 10, expected fewer elements in array"},
      {"EthEstimateRequest", R"(["f","t","0"])",
       "invalid length 3, expected struct EthEstimateRequest with 5 elements"},
      {"EthEstimateRequest", R"(["f","t","0","0x",null,null])", "invalid length 6, expected fewer elements in array"},
      {"SimulateRequest", R"(["morv","r","c","1","2","u"])",
       "invalid length 6, expected struct SimulateRequest with 7 elements"},
      {"SimulateRequest", R"(["morv","r","c","1","2","u",["claimyield"],null])",
       "invalid length 8, expected fewer elements in array"},
      {"SetSafeRequest", R"([null,null,"p",null])", "invalid length 4, expected fewer elements in array"},
      {"LiquidBondIntentSubmitRequest", R"([])",
       "invalid length 0, expected struct LiquidBondIntentSubmitRequest with 1 element"},
      {"LiquidBondIntentSubmitRequest", R"([{},{}])", "invalid length 2, expected fewer elements in array"},
      {"LiquidWithdrawRequestSubmitRequest", R"(["h"])",
       "invalid length 1, expected struct LiquidWithdrawRequestSubmitRequest with 2 elements"},
      {"LiquidWithdrawRequestSubmitRequest", R"(["h","a","x"])", "invalid length 3, expected fewer elements in array"},
      {"ProviderStoreReq", R"(["d","c"])", "invalid length 2, expected struct ProviderStoreReq with 3 elements"},
      {"ProviderRetrieveReq", R"(["d"])", "invalid length 1, expected struct ProviderRetrieveReq with 2 elements"},
      {"ProviderListReq", R"(["d","e"])", "invalid length 2, expected fewer elements in array"},
      {"MinerStartReq", R"(["h"])", "invalid length 2, expected struct MinerStartReq with 5 elements"},
      {"ProviderAuditReq", R"(["d","c",1,"2"])", "invalid type: string, expected u64"},
      // the legs list
      {"legs", leg(), "invalid type: map, expected a sequence"},
      {"legs", "[" + leg() + "," + leg("5") + "]", "invalid type: integer, expected a string"},
      {"legs", R"([[]])", "invalid length 0, expected struct SweepLeg with 10 elements"},
  };
  // EXPECT_EQ lets the remaining rows run after a failure, and the streamed type and input show
  // which row it was.
  for (const auto& c : cases) EXPECT_EQ(read_as(c.type, c.input), c.reason) << c.type << " " << c.input;
}

// The counterpart of the refusals, close to the same limits: 65535 and 4294967295 are the largest
// u16 and u32. EthTxRequest takes eight or nine elements, since its last may be left out or null.
// The `intent` field takes null as a value, though leaving it out of the array form is refused
// above.
TEST(RecordReader, accepted_inputs) {
  const struct {
    std::string type, input;
  } cases[] = {
      {"ChangePwRequest", R"({"old_password":"a","new_password":"b","extra":{"x":[1,2]},"old_password_":1})"},
      {"ChangePwRequest",
       R"({"old_password":"a","new_password":"b","junk":1,"junk":2})"},  // repeats of undeclared names
      {"ChangePwRequest", R"({"old_password":"","new_password":""})"},
      {"SetSafeRequest", R"({"password":"p"})"},
      {"SetSafeRequest", R"({"cosmos":null,"eth":null,"password":"p"})"},
      {"SetSafeRequest", R"([null,"0xabc","p"])"},
      {"MinerStartReq", R"({"host":"h","account":"a","port":65535,"threads":4294967295})"},
      {"MinerStartReq", R"(["h",null,"a"])"},
      {"EthTxRequest", R"(["1","2","3","4","5","6","7","8"])"},
      {"EthTxRequest", R"(["1","2","3","4","5","6","7","8",null])"},
      {"EthEstimateRequest", R"(["f","t","0","0x"])"},
      {"SimulateRequest", R"(["morv","r","c","1","2","u",["claimyield"]])"},
      {"LiquidWithdrawRequestSubmitRequest", R"(["h","a"])"},
      {"LiquidBondIntentSubmitRequest", R"({"intent":null})"},
      {"LiquidBondIntentSubmitRequest", R"([{"any":"thing"}])"},
      {"legs", "[]"},
      {"legs", "[" + leg() + "," + leg() + "]"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_as(c.type, c.input), "") << c.type << " " << c.input;
}

// Both password fields have the same type, so a reader that swapped them would still succeed; only
// comparing the values shows that the first element lands in `old_password`.
TEST(RecordReader, fields_land_in_declaration_order_with_defaults) {
  auto doc = json_strict::parse(R"(["old","new"])");
  ChangePwRequest pw;
  // ASSERT stops the test here on a refusal, as the comparisons below mean nothing for a record
  // that was not filled.
  ASSERT_TRUE(read_record(json_strict::Ref(doc->value, doc->duplicates), pw).has_value());
  EXPECT_EQ(pw.old_password.view(), "old");
  EXPECT_EQ(pw.new_password.view(), "new");

  doc = json_strict::parse(kChallenge);
  Challenge ch;
  ASSERT_TRUE(read_record(json_strict::Ref(doc->value, doc->duplicates), ch).has_value());
  EXPECT_EQ(ch.challenge_nonce, "n");
  // The same name follows different rules in different records: `proof_id` defaults to empty here,
  // but RetrievalChallenge refuses input without it.
  EXPECT_EQ(ch.proof_id, "");
  // A default need not be empty. It stands in only for an absent member: an explicit null for
  // `reason_tag` is refused in the table above.
  EXPECT_EQ(ch.reason_tag, "storage-proof");
  EXPECT_EQ(ch.primitive, "zkp");
  EXPECT_EQ(ch.epoch, 0);
  EXPECT_EQ(ch.proof_size_bytes, 0);
  // Absence stays visible here, unlike `epoch` and `proof_size_bytes`, which read as 0 when they
  // are not given.
  EXPECT_FALSE(ch.leaf_index.has_value());

  doc = json_strict::parse(R"({"host":"h","account":"a"})");
  MinerStartReq m;
  ASSERT_TRUE(read_record(json_strict::Ref(doc->value, doc->duplicates), m).has_value());
  // An optional is true when it holds a value, whatever that value is, so a port stored as 0 would
  // fail here too.
  EXPECT_FALSE(m.port || m.threads || m.light);
}

// Optional and defaulted fields count as well: SetSafeRequest has 3 although only its password is
// required. The same numbers stand in the "with N elements" texts above, so adding a field to a
// record means changing both places.
TEST(RecordReader, field_counts_match_the_declared_lists) {
  EXPECT_EQ(record_field_count<ChangePwRequest>(), 2u);
  EXPECT_EQ(record_field_count<SetSafeRequest>(), 3u);
  EXPECT_EQ(record_field_count<SignRequest>(), 12u);
  EXPECT_EQ(record_field_count<SimulateRequest>(), 7u);
  EXPECT_EQ(record_field_count<SweepLeg>(), 10u);
  EXPECT_EQ(record_field_count<EthTxRequest>(), 9u);
  EXPECT_EQ(record_field_count<EthEstimateRequest>(), 5u);
  EXPECT_EQ(record_field_count<LiquidBondIntentSubmitRequest>(), 1u);
  EXPECT_EQ(record_field_count<LiquidWithdrawRequestSubmitRequest>(), 2u);
  EXPECT_EQ(record_field_count<MinerStartReq>(), 5u);
  EXPECT_EQ(record_field_count<ProviderListReq>(), 1u);
  EXPECT_EQ(record_field_count<ProviderStoreReq>(), 3u);
  EXPECT_EQ(record_field_count<ProviderAuditReq>(), 4u);
  EXPECT_EQ(record_field_count<ProviderProveReq>(), 2u);
  EXPECT_EQ(record_field_count<ProviderRetrieveReq>(), 2u);
  // The nine members of `kChallenge` plus the six defaults checked in the test before this one.
  EXPECT_EQ(record_field_count<Challenge>(), 15u);
  EXPECT_EQ(record_field_count<RetrievalChallenge>(), 19u);
}

// The writer puts the members out in the order their list gives, an empty
// optional as null (MORV_OUT) or not at all (MORV_OPT).
TEST(ResultRecords, members_follow_their_list_and_an_empty_one_is_null_or_left_out) {
  // Only three members are set, so the expected text also fixes the defaults: `to` is written as
  // "" and `ok` as false, while the unset `txhash` and `error` become null.
  SweepLegResult leg;
  leg.prefix = "morv";
  leg.denom = "umorv";
  leg.code = 5;
  EthTxStatus unknown;
  unknown.state = "unknown";
  // `to` is set to an empty string, which still counts as present, so it is written as "". In
  // `unknown` the same member was never set and is left out altogether.
  const EthTxStatus known{.state = "pending", .from = "0xf", .nonce = "7", .to = "", .data = "0x"};
  const struct {
    // ordered_json keeps members in the order they were added; plain nlohmann::json sorts them by
    // name, and the order could not be checked.
    nlohmann::ordered_json written;
    const char* want;
  } cases[] = {
      {write_record(leg),
       R"({"prefix":"morv","denom":"umorv","to":"","ok":false,"txhash":null,"code":5,"pending":false,"error":null})"},
      {write_record(unknown), R"({"state":"unknown"})"},
      {write_record(known), R"({"state":"pending","from":"0xf","nonce":"7","to":"","data":"0x"})"},
      {write_record(AccountView{4, "Savings", "morv1x", std::nullopt, true, false}),
       R"({"index":4,"label":"Savings","morv_address":"morv1x","eth_address":null,"active":true,"hidden":false})"},
  };
  // dump() without an argument writes no spaces or line breaks, so the expected texts must be just
  // as compact.
  for (const auto& c : cases) EXPECT_EQ(c.written.dump(), c.want);
}

}  // namespace
}  // namespace morv
