// The sign intent as the page sends it: its reader (shape only) and the
// conversions of the two requests into the signer's records (the decimal
// texts).
#include <gtest/gtest.h>

#include <limits>

#include "lib/core/records.h"
#include "lib/cosmos/requests.h"
#include "lib/cosmos/records.h"

namespace morv {
namespace {

namespace vc = vault::cosmos;
using vault::encoding::u128;

// Reads `text` as an intent: "" and the payload, or the refusal.
std::string read_intent(const std::string& text, IntentPayload* out = nullptr) {
  // The placeholder text matches no expected reason and is not empty, so a mistyped case in a
  // table fails its comparison, and convert() aborts on it, instead of either passing as a refusal
  // by the reader.
  auto doc = json_strict::parse(text);
  if (!doc) return "<unparsable test input>";
  IntentPayload p;
  // Repeated member names do not make the parse fail. They come back beside the value in
  // `duplicates`, and the reader decides: a repeated `kind` or `to` is refused, while a repeated
  // name that is no field of the kind is ignored.
  const auto read = read_value(json_strict::Ref(doc->value, doc->duplicates), p);
  // The payload is copied out after a refusal too, so callers must look at the returned text
  // before they use it.
  if (out) *out = p;
  return read.error();
}

// Refusals are compared as whole texts, so the order, the backquotes and the commas all count
// here. A kind added to the reader has to be added at the same place in this list, or the three
// unknown-variant cases fail.
const std::string kKinds =
    "one of `send`, `delegate`, `claim`, `claimyield`, `ibctransfer`, `userswap`, `icawithdrawreward`, "
    "`icasendhome`, `venuejoin`";

// The cases fix which fault is reported when an input has several. The outer type comes first,
// then the kind, then its members. In {"kind":"send","to":1,"amount":true} both values are wrong
// and `denom` is missing, yet the boolean is named, because `amount` sorts before `to` and types
// are checked before absence. In the array form the kind is not counted, so ["send","addr"] has
// length 1. Too few and too many elements give different texts.
TEST(SignIntentReader, refusals) {
  const struct {
    std::string input, reason;
  } cases[] = {
      {"5", "invalid type: integer, expected internally tagged enum IntentPayload"},
      {"null", "invalid type: null, expected internally tagged enum IntentPayload"},
      {R"("send")", "invalid type: string, expected internally tagged enum IntentPayload"},
      {"{}", "missing field `kind`"},
      {"[]", "missing field `kind`"},
      {R"({"kind":3})", "invalid type: integer, expected variant identifier"},
      {R"([null])", "invalid type: null, expected variant identifier"},
      {R"({"kind":"Send","to":"a","denom":"d","amount":"1"})", "unknown variant, expected " + kKinds},
      {R"(["nope"])", "unknown variant, expected " + kKinds},
      // the kind decides first, whatever the other members hold
      {R"({"amount":5,"kind":"nope"})", "unknown variant, expected " + kKinds},
      {R"({"kind":"send","kind":"send","to":"a","denom":"d","amount":"1"})", "duplicate field `kind`"},
      {R"({"kind":"send","to":"a","to":"b","denom":"d","amount":"1"})", "duplicate field `to`"},
      {R"({"kind":"send","to":"a","denom":"umorv","amount":5})", "invalid type: integer, expected a string"},
      // wrong types in byte order of the names, before missing fields
      {R"({"kind":"send","to":1,"amount":true})", "invalid type: boolean, expected a string"},
      {R"({"kind":"send","amount":"1"})", "missing field `to`"},
      {R"({"kind":"delegate","to":"x","denom":"d","amount":"1"})", "missing field `validator`"},
      {R"({"kind":"claim"})", "missing field `validators`"},
      {R"({"kind":"claim","validators":"v"})", "invalid type: string, expected a sequence"},
      {R"({"kind":"claimyield","denoms":["a",1]})", "invalid type: integer, expected a string"},
      {R"({"kind":"venuejoin","channel_id":"c","sender_ica":"s","pool_id":"1","token_in_denom":"d",)"
       R"("token_in_amount":"1"})",
       "missing field `share_out_min_amount`"},
      {R"(["send","addr"])", "invalid length 1, expected struct variant IntentPayload::Send with 3 elements"},
      {R"(["claim"])", "invalid length 0, expected struct variant IntentPayload::Claim with 1 element"},
      // too many: counted after the kind, against the kind's own length
      {R"(["send","a","b","c","d"])", "invalid length 4, expected 3 elements in sequence"},
      {R"(["claimyield",[],[]])", "invalid length 2, expected 1 element in sequence"},
      {R"(["claim",[],"x","y"])", "invalid length 3, expected 1 element in sequence"},
      {R"(["venuejoin","c","s","1","d","1","0",""])", "invalid length 7, expected 6 elements in sequence"},
      {R"(["send","a",2,"c"])", "invalid type: integer, expected a string"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed input
  // tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(read_intent(c.input), c.reason) << c.input;
}

// `denoms` of claimyield may be left out in either form and then reads as an empty list.
// `validators` of claim may be empty but must be present, as the refusals above show. The ASSERTs
// leave the test before std::get could throw on a payload of another kind.
TEST(SignIntentReader, accepted_shapes) {
  IntentPayload p;
  ASSERT_EQ(read_intent(R"({"kind":"claimyield"})", &p), "");
  EXPECT_TRUE(std::get<IntentPayload::ClaimYield>(p.value).denoms.empty());
  ASSERT_EQ(read_intent(R"(["claimyield"])", &p), "");
  EXPECT_TRUE(std::get<IntentPayload::ClaimYield>(p.value).denoms.empty());
  ASSERT_EQ(read_intent(R"({"kind":"claim","validators":[]})", &p), "");
  EXPECT_TRUE(std::get<IntentPayload::Claim>(p.value).validators.empty());

  // Members of no field of the kind are ignored, repeated or not; empty texts pass.
  ASSERT_EQ(read_intent(R"({"memo":1,"fee":{},"validator":2,"validator":3,"kind":"send","to":"","denom":"umorv",)"
                        R"("amount":"10"})",
                        &p),
            "");
  // `send` refers into `p`, so nothing may be read into `p` while it is in use. The array cases
  // below therefore use a payload of their own.
  const auto& send = std::get<IntentPayload::Send>(p.value);
  EXPECT_EQ(send.to, "");
  EXPECT_EQ(send.denom, "umorv");
  EXPECT_EQ(send.amount, "10");

  // The array form is the same intent.
  IntentPayload a;
  // Elements after the kind are matched by position: source_channel, receiver, denom, amount,
  // timeout_timestamp. The reader keeps both numbers as text, and to_intent parses them later.
  ASSERT_EQ(read_intent(R"(["ibctransfer","channel-0","cosmos1r","uatom","5","1700000000000000000"])", &a), "");
  const auto& ibc = std::get<IntentPayload::IbcTransfer>(a.value);
  EXPECT_EQ(ibc.source_channel, "channel-0");
  EXPECT_EQ(ibc.receiver, "cosmos1r");
  EXPECT_EQ(ibc.denom, "uatom");
  EXPECT_EQ(ibc.amount, "5");
  EXPECT_EQ(ibc.timeout_timestamp, "1700000000000000000");
  // This read replaces the payload that `ibc` refers into, so the checks through `ibc` have to
  // come before it.
  ASSERT_EQ(read_intent(R"(["claimyield",["ua","ub"]])", &a), "");
  EXPECT_EQ(std::get<IntentPayload::ClaimYield>(a.value).denoms, (std::vector<std::string>{"ua", "ub"}));
}

// Converts an intent given as JSON text.
Result<vc::Intent> convert(const std::string& text) {
  // An intent that the reader refuses aborts the whole test program. An error returned from here
  // is thus one from to_intent, not a reader's refusal that happens to look like it.
  IntentPayload p;
  if (!read_intent(text, &p).empty()) std::abort();
  return to_intent(p);
}

// The wording shows which parser refused. "invalid amount" comes from the 128-bit fields, where
// 2^128-1 converts and 2^128 does not. "invalid number" comes from the 64-bit ones, where a
// gross_amount of 2^64 is refused. A min_output made up of blanks alone counts as zero, but
// nothing is trimmed, so " 7" is refused. In the venuejoin row only pool_id is parsed: "not a
// number" stays text and causes no error of its own.
TEST(SignIntentConversion, numbers_are_decimal_texts_of_their_width) {
  const std::string max128 = "340282366920938463463374607431768211455";
  const struct {
    std::string intent, error;  // "" = converts
  } cases[] = {
      {R"({"kind":"send","to":"t","denom":"d","amount":")" + max128 + "\"}", ""},
      {R"({"kind":"send","to":"t","denom":"d","amount":"340282366920938463463374607431768211456"})",
       "invalid amount: 340282366920938463463374607431768211456"},
      {R"({"kind":"delegate","validator":"v","denom":"d","amount":"+0"})", ""},
      {R"({"kind":"delegate","validator":"v","denom":"d","amount":"-0"})", "invalid amount: -0"},
      {R"({"kind":"delegate","validator":"v","denom":"d","amount":""})", "invalid amount: "},
      // the amount is read before the time-out
      {R"({"kind":"ibctransfer","source_channel":"c","receiver":"r","denom":"d","amount":"x","timeout_timestamp":"y"})",
       "invalid amount: x"},
      {R"({"kind":"ibctransfer","source_channel":"c","receiver":"r","denom":"d","amount":"1","timeout_timestamp":"1.5"})",
       "invalid number: 1.5"},
      {R"({"kind":"userswap","source_amount":"1","target_asset":"a","recipient":"r","min_output":""})", ""},
      {R"({"kind":"userswap","source_amount":"1","target_asset":"a","recipient":"r","min_output":"   "})", ""},
      {R"({"kind":"userswap","source_amount":"1","target_asset":"a","recipient":"r","min_output":"\t"})", ""},
      {R"({"kind":"userswap","source_amount":"1","target_asset":"a","recipient":"r","min_output":" 7"})",
       "invalid amount:  7"},
      {R"({"kind":"userswap","source_amount":"","target_asset":"a","recipient":"r","min_output":"x"})",
       "invalid amount: "},
      {R"({"kind":"icasendhome","controller_port":"p","channel_id":"c","host_account":"h","denom":"d",)"
       R"("gross_amount":"18446744073709551616"})",
       "invalid number: 18446744073709551616"},
      {R"({"kind":"venuejoin","channel_id":"c","sender_ica":"s","pool_id":"0x1","token_in_denom":"d",)"
       R"("token_in_amount":"not a number","share_out_min_amount":""})",
       "invalid number: 0x1"},
  };
  for (const auto& c : cases) {
    const auto r = convert(c.intent);
    // error() is asked for only when the conversion failed; a success is turned into the empty
    // text that the table uses for it.
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.intent;
  }
  // The table checks only that a conversion succeeds, so the values are checked here: leading
  // zeros are dropped without a change of base (007 is 7), and a blank min_output becomes 0.
  const auto swap =
      convert(R"({"kind":"userswap","source_amount":"007","target_asset":"a","recipient":"r","min_output":" "})");
  EXPECT_EQ(std::get<vc::Intent::UserSwap>(swap->value).source_amount, u128{7});
  EXPECT_EQ(std::get<vc::Intent::UserSwap>(swap->value).min_output, u128{0});
  // ~u128{0} has all 128 bits set, which is the same value as max128, so the largest amount
  // arrives without truncation.
  EXPECT_EQ(std::get<vc::Intent::Send>(convert(R"(["send","t","d",")" + max128 + "\"]")->value).amount, ~u128{0});
}

// Within each intent the text fields hold different values, so two fields exchanged in to_intent
// would fail a comparison. Keep the values distinct when adding a field.
TEST(SignIntentConversion, every_field_lands_in_the_field_of_its_name) {
  const auto join = convert(R"({"kind":"venuejoin","channel_id":"c","sender_ica":"s","pool_id":"+42",)"
                            R"("token_in_denom":"d","token_in_amount":" 1 ","share_out_min_amount":"m"})");
  const auto& j = std::get<vc::Intent::VenueJoin>(join->value);
  EXPECT_EQ(j.channel_id, "c");
  EXPECT_EQ(j.sender_ica, "s");
  EXPECT_EQ(j.pool_id, 42u);
  EXPECT_EQ(j.token_in_denom, "d");
  EXPECT_EQ(j.token_in_amount, " 1 ");  // left as text, untouched
  EXPECT_EQ(j.share_out_min_amount, "m");

  const auto home = convert(R"({"kind":"icasendhome","controller_port":"p","channel_id":"c","host_account":"h",)"
                            R"("denom":"d","gross_amount":"9"})");
  const auto& h = std::get<vc::Intent::IcaSendHome>(home->value);
  // std::tie refers to the strings and make_tuple holds character pointers; each pair is compared
  // by content through std::string's operator==.
  EXPECT_EQ(std::tie(h.controller_port, h.channel_id, h.host_account, h.denom), std::make_tuple("p", "c", "h", "d"));
  EXPECT_EQ(h.gross_amount, 9u);

  const auto reward = convert(R"(["icawithdrawreward","p","c","h","v","d"])");
  const auto& w = std::get<vc::Intent::IcaWithdrawReward>(reward->value);
  EXPECT_EQ(std::tie(w.controller_port, w.channel_id, w.host_account, w.validator, w.denom),
            std::make_tuple("p", "c", "h", "v", "d"));

  const auto ibc = convert(R"(["ibctransfer","ch","rcv","den","12","1700000000000000001"])");
  const auto& i = std::get<vc::Intent::IbcTransfer>(ibc->value);
  EXPECT_EQ(std::tie(i.source_channel, i.receiver, i.denom), std::make_tuple("ch", "rcv", "den"));
  EXPECT_EQ(i.amount, u128{12});
  // The final 1 shows that the time-out is never passed through a double. Near 1.7e18 doubles are
  // 256 apart, so the value would come back as 1700000000000000000.
  EXPECT_EQ(i.timeout_timestamp, 1700000000000000001u);

  // The blanks around the denom survive, since text fields are handed on without trimming.
  EXPECT_EQ(std::get<vc::Intent::ClaimYield>(convert(R"(["claimyield",[" a "]])")->value).denoms,
            (std::vector<std::string>{" a "}));
  EXPECT_EQ(std::get<vc::Intent::Delegate>(convert(R"(["delegate","v","d","3"])")->value).validator, "v");
}

// A request that to_params accepts, for tests to spoil one field at a time. The numbers are texts,
// as in the record itself. The prefix, REST address and intent stay at their defaults, and
// to_params succeeds without them.
SignRequest sign_request() {
  SignRequest r;
  r.chain_id = "morv-1";
  r.account_number = "7";
  r.sequence = "3";
  r.fee_denom = "umorv";
  r.fee_amount = "500";
  r.gas_limit = "200000";
  r.memo = "hello";
  return r;
}

// Each row replaces one field through a member pointer. A leading plus is accepted, but a minus,
// blanks, a hex prefix, a decimal point or a thousands separator is refused. gas_limit takes
// 2^64-1 and refuses 2^64. A blank fee_amount is an error here, unlike a blank min_output in a
// swap.
TEST(SignRequestConversion, parameters_in_order_first_refusal_wins) {
  const struct {
    std::string SignRequest::*field;
    std::string value, error;
  } cases[] = {
      {&SignRequest::account_number, "+5", ""},
      {&SignRequest::account_number, "-5", "invalid number: -5"},
      {&SignRequest::account_number, " 5", "invalid number:  5"},
      {&SignRequest::account_number, "5 ", "invalid number: 5 "},
      {&SignRequest::account_number, "0x5", "invalid number: 0x5"},
      {&SignRequest::account_number, "5.0", "invalid number: 5.0"},
      {&SignRequest::account_number, "", "invalid number: "},
      {&SignRequest::account_number, "+", "invalid number: +"},
      {&SignRequest::sequence, "1,000", "invalid number: 1,000"},
      {&SignRequest::gas_limit, "18446744073709551615", ""},
      {&SignRequest::gas_limit, "18446744073709551616", "invalid number: 18446744073709551616"},
      {&SignRequest::fee_amount, "", "invalid amount: "},
      {&SignRequest::fee_amount, "  ", "invalid amount:   "},
  };
  for (const auto& c : cases) {
    // A fresh request for each row keeps the value spoiled by one row from deciding the result of
    // the next.
    SignRequest r = sign_request();
    r.*c.field = c.value;
    const auto p = to_params(r);
    EXPECT_EQ(p ? std::string() : p.error(), c.error) << c.value;
  }
  // Account number before sequence before fee before gas.
  SignRequest r = sign_request();
  // The faults are added from the last field parsed to the first and are never repaired. Each new
  // one must take over the message: "f" hides "g", then "s" hides "f", then "a" hides "s".
  r.gas_limit = "g";
  r.fee_amount = "f";
  EXPECT_EQ(to_params(r).error(), "invalid amount: f");
  r.sequence = "s";
  EXPECT_EQ(to_params(r).error(), "invalid number: s");
  r.account_number = "a";
  EXPECT_EQ(to_params(r).error(), "invalid number: a");

  // Starting again from the valid request clears the four spoiled fields.
  r = sign_request();
  r.sequence = "007";
  r.fee_granter = "";
  const auto p = to_params(r);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->chain_id, "morv-1");
  EXPECT_EQ(p->account_number, 7u);
  EXPECT_EQ(p->sequence, 7u);
  EXPECT_EQ(p->fee_denom, "umorv");
  EXPECT_EQ(p->fee_amount, u128{500});
  EXPECT_EQ(p->gas_limit, 200000u);
  EXPECT_EQ(p->memo, "hello");
  EXPECT_EQ(p->fee_granter, std::optional<std::string>(""));  // kept as given; the signer uses no granter
  // An absent granter stays absent, which is a different result from the empty text kept above.
  r.fee_granter.reset();
  EXPECT_FALSE(to_params(r)->fee_granter);

  SimulateRequest s;
  s.chain_id = "c";
  s.account_number = "1";
  s.sequence = "x";
  s.fee_denom = "u";
  // The account number "1" converts, so the refusal names the sequence. The simulation request has
  // its own conversion, which needs no fee amount or gas limit from the caller.
  EXPECT_EQ(to_sim_params(s).error(), "invalid number: x");
  s.sequence = "2";
  const auto sp = to_sim_params(s);
  EXPECT_EQ(std::tie(sp->chain_id, sp->account_number, sp->sequence, sp->fee_denom), std::make_tuple("c", 1u, 2u, "u"));
}

TEST(SignRequestReader, the_record_around_the_intent) {
  // `fields` leaves out the intent, so each row supplies its own or shows that it is required.
  const std::string fields =
      R"("prefix":"morv","rest":"r","chain_id":"c","account_number":"1","sequence":"2","fee_denom":"u",)"
      R"("fee_amount":"1","gas_limit":"1","memo":"")";
  // The intent is the tenth element, so what a row appends lands in fee_granter and then rpc. Null
  // there means absent. Nine elements are too few even though ten would do, and the refusal still
  // names all 12. From 13 on the text is a different one.
  const std::string ten = R"("morv","r","c","1","2","u","1","1","",["claimyield"])";
  const struct {
    std::string input, reason;
  } cases[] = {
      {"{" + fields + R"(,"intent":{"kind":"claimyield"}})", ""},
      {"{" + fields + R"(,"intent":{"kind":"claimyield"},"fee_granter":null,"rpc":null})", ""},
      {"{" + fields + R"(,"intent":5})", "invalid type: integer, expected internally tagged enum IntentPayload"},
      {"{" + fields + R"(,"intent":{"kind":"claimyield"},"rpc":1})", "invalid type: integer, expected a string"},
      {"{" + fields + R"(,"intent":{"kind":"claimyield"},"signer_index":0})",
       "invalid type: integer, expected a string"},
      {"{" + fields + "}", "missing field `intent`"},
      // the array form: twelve fields, the last two of which may be left out
      {"[" + ten + "]", ""},
      {"[" + ten + R"(,"morv1granter"])", ""},
      {"[" + ten + R"(,null,"http://rpc"])", ""},
      {R"(["morv","r","c","1","2","u","1","1",""])", "invalid length 9, expected struct SignRequest with 12 elements"},
      {"[" + ten + R"(,null,null,"0"])", "invalid length 13, expected fewer elements in array"},
      {"[" + ten + R"(,null,null,"0","morv1x"])", "invalid length 14, expected fewer elements in array"},
      {"[]", "invalid length 0, expected struct SignRequest with 12 elements"},
      {R"(["morv","r","c","1","2","u"])", "invalid length 6, expected struct SignRequest with 12 elements"},
  };
  for (const auto& c : cases) {
    auto doc = json_strict::parse(c.input);
    // ASSERT stops the test at malformed input, because the next step dereferences `doc`.
    ASSERT_TRUE(doc) << c.input;
    SignRequest r;
    EXPECT_EQ(read_record(json_strict::Ref(doc->value, doc->duplicates), r).error(), c.reason) << c.input;
  }
}

// The reviewed signer travels by name only.
TEST(SignRequestReader, the_signer_is_read_from_the_object_form) {
  // The intent is in array form inside a record in object form, so the two forms may be mixed
  // between levels.
  auto doc = json_strict::parse(
      R"({"prefix":"morv","rest":"r","chain_id":"c","account_number":"1","sequence":"2","fee_denom":"u",)"
      R"("fee_amount":"1","gas_limit":"1","memo":"","intent":["claimyield"],"signer_index":"3","signer_address":"morv1a"})");
  SignRequest r;
  ASSERT_TRUE(read_record(json_strict::Ref(doc->value, doc->duplicates), r).has_value());
  EXPECT_EQ(r.signer_index, "3");
  EXPECT_EQ(r.signer_address, "morv1a");
  // All twelve positions are filled here, the eleventh with the granter and the twelfth with the
  // RPC address. No position is left that could carry a signer.
  doc = json_strict::parse(R"(["morv","r","c","1","2","u","1","1","",["claimyield"],"g","p"])");
  SignRequest a;
  ASSERT_TRUE(read_record(json_strict::Ref(doc->value, doc->duplicates), a).has_value());
  EXPECT_EQ(std::tie(a.fee_granter, a.rpc),
            std::make_tuple(std::optional<std::string>("g"), std::optional<std::string>("p")));
  // The condition is false only if both are absent, so a signer field filled from any of the
  // twelve elements fails the test.
  EXPECT_FALSE(a.signer_index || a.signer_address);
}

}  // namespace
}  // namespace morv
