// The four Ethereum commands through the real dispatcher, against loopback
// nodes: what they read and in which order, the endpoint each call reaches
// and who gets the session token, failover and stalls, and what a signed
// transaction holds once the node has decoded it.
#include <gtest/gtest.h>

#include "eth_test_support.h"

namespace morv::test {
namespace {

using Json = nlohmann::ordered_json;

// This key and kKeyEthLower belong together: the tests expect the address, checksummed in one
// place and lower case in another, to come from this key. Changing the key means changing both
// spellings, the constant below and the literal in the first test.
constexpr std::string_view kKeyHex = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
constexpr std::string_view kKeyEthLower = "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23";
constexpr std::string_view kTo = "0x52908400098527886E0F7030069857D2E4169EE7";
// The same twenty bytes as kTo without the checksum capitals. Commands are handed kTo, and the
// expected params, call objects and decoded recipient use this spelling, so the tests also pin
// down that the wallet writes addresses to the node in lower case.
constexpr std::string_view kToLower = "0x52908400098527886e0f7030069857d2e4169ee7";
// The sequence one eth_account_info makes, compared as a whole vector, so order and repeats count.
// eth_getTransactionCount appears twice because the answer holds two counts: the first request
// asks with the "pending" tag and the last one fills latest_nonce. The length, seven, is also the
// unit in which later tests count requests.
const std::vector<std::string> kInfoMethods = {
    "eth_chainId",          "eth_getTransactionCount", "eth_getBalance", "eth_getCode", "eth_maxPriorityFeePerGas",
    "eth_getBlockByNumber", "eth_getTransactionCount"};

Json info_args(std::string_view address, std::optional<std::string> rpc = std::nullopt) {
  Json a = {{"address", address}};
  // Without an endpoint the member is left out altogether rather than sent as null, so the default
  // call shows what a caller who names no endpoint gets.
  if (rpc) a["rpc"] = *rpc;
  return a;
}

Json tx_req(std::string_view to = kTo) {
  // Quantities are decimal strings, the form the commands read. The data mixes upper and lower
  // case on purpose and must decode to the bytes de ad be ef. No endpoint and no signer are set
  // here; tests that need them add "rpc", "signer_index" or "signer_address" to their own copy.
  return {{"chain_id", "137"},
          {"nonce", "5"},
          {"max_priority_fee_per_gas", "1000000000"},
          {"max_fee_per_gas", "30000000000"},
          {"gas_limit", "21000"},
          {"to", to},
          {"value", "12345"},
          {"data", "0xdeadBEEF"}};
}

// The params of every request of `method` to `node`.
std::vector<nlohmann::json> params_of(const MockEthNode& node, std::string_view method) {
  std::vector<nlohmann::json> out;
  // The result keeps the order in which the service lists the requests, so index 0 is the
  // earliest. The bodies are parsed with the key-sorting json type, not the ordered one, so dumps
  // of objects taken from here come out in alphabetical order.
  for (const auto& r : node.service().rpc_requests(method)) out.push_back(nlohmann::json::parse(r.body)["params"]);
  return out;
}

// One world is unlocked twice, first by phrase and then by key, and the answer must follow the
// latest unlock. The final count shows that the address comes from the vault alone, with no node
// asked at any point.
TEST(EthCommands, eth_address_answers_the_active_accounts_checksummed_address_while_unlocked) {
  EthWorld e;
  EXPECT_EQ(e.w.error("eth_address"), "vault is locked");
  e.w.unlock_phrase(kPhrase);
  EXPECT_EQ(e.w.value("eth_address"), kPhraseEth);
  e.w.unlock_key(kKeyHex);
  // Parsing the raw payload checks that it is a JSON string on the wire. The comparison is case
  // sensitive, so the checksum capitals are tested as well as the bytes.
  EXPECT_EQ(nlohmann::json::parse(e.w.call("eth_address").payload).get<std::string>(),
            "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23");
  // Moving the clock by exactly the idle limit must already lock the vault, so the limit itself
  // counts as expired.
  e.w.clock().advance(kIdleLimit);
  EXPECT_EQ(e.w.error("eth_address"), "vault is locked");
  EXPECT_EQ(e.requests_to_all(), 0u);
}

TEST(EthCommands, account_info_reads_the_six_values_in_order_and_writes_them_in_decimal) {
  EthWorld e;
  hold_no_session(e.w);
  e.backup.set_chain_id(1);
  e.backup.set_account(std::string(kToLower), {5'000'000'000'000'000'000ull, 7, "0x"});
  e.backup.set_tip(1'500'000'000);
  // The base fee is given as JSON text, hence the inner quotes; this lets other tests put a number
  // or null in its place. 0x3b9aca00 is 1000000000, the decimal base_fee_wei expected below.
  e.backup.set_base_fee_json("\"0x3b9aca00\"");
  const Json info = e.w.value("eth_account_info", info_args(kTo));
  // Comparing the dumped text fixes the order of the members as well as their values, because Json
  // here is the ordered type. Amounts are decimal strings so that a balance such as
  // 5000000000000000000 survives readers that hold numbers as doubles; code_present is a plain
  // boolean.
  EXPECT_EQ(info.dump(),
            R"({"chain_id":"1","nonce":"7","balance_wei":"5000000000000000000","base_fee_wei":"1000000000",)"
            R"("max_priority_wei":"1500000000","code_present":false,"latest_nonce":"7"})");
  EXPECT_EQ(e.backup.methods(), kInfoMethods);
  // Index 0 is the first of the two count requests, the one behind "nonce". Its "pending" tag
  // makes transactions still waiting in the pool count towards the next nonce.
  EXPECT_EQ(params_of(e.backup, "eth_getTransactionCount")[0].dump(),
            R"(["0x52908400098527886e0f7030069857d2e4169ee7","pending"])");
  EXPECT_EQ(params_of(e.backup, "eth_getCode")[0].dump(), R"(["0x52908400098527886e0f7030069857d2e4169ee7","latest"])");
  EXPECT_EQ(params_of(e.backup, "eth_getBlockByNumber")[0].dump(), R"(["latest",false])");
  EXPECT_EQ(params_of(e.backup, "eth_chainId")[0].dump(), "[]");
  EXPECT_EQ(e.primary.requests().size(), 0u);
}

// Each row changes one thing about an otherwise healthy node. Missing or malformed optional
// values, such as the tip or a base fee that is not a string, become 0, and a bad pending balance
// is read again. A base fee string that is not hex, or an error for the block, nonce or chain id,
// fails the whole command.
TEST(EthCommands, account_info_falls_back_where_the_node_gives_less_and_fails_where_it_says_nonsense) {
  struct Case {
    std::string name;
    std::function<void(MockEthNode&)> node;
    std::string want;  // a field "name=value", or the error text in <>
  };
  // This is 2^128 - 1, the value of 32 hex "f" digits and the largest number hex_to_u128 can
  // return. The row using it proves that the conversion to decimal loses nothing at the top of the
  // range.
  const std::string big = "340282366920938463463374607431768211455";
  const Case cases[] = {
      {"pending balance refused: the latest one",
       [](MockEthNode& n) { n.script("eth_getBalance", {Step::rpc_error(-32602, "invalid block tag")}); },
       "balance_wei=900"},
      {"pending balance malformed: the latest one",
       [](MockEthNode& n) { n.script("eth_getBalance", {Step::rpc_result(R"("0xnope")")}); }, "balance_wei=900"},
      {"both balances refused: the second error",
       [](MockEthNode& n) {
         // The two steps are used up in order: the pending read gets "no pending", the retry gets
         // "no latest either", and the second text is what the caller sees. Rows that script one
         // step let the retry reach the configured account, which is why they expect 900.
         n.script("eth_getBalance", {Step::rpc_error(1, "no pending"), Step::rpc_error(2, "no latest either")});
       },
       "<no latest either>"},
      {"no tip method", [](MockEthNode& n) { n.set_tip(std::nullopt); }, "max_priority_wei=0"},
      {"tip malformed", [](MockEthNode& n) { n.script("eth_maxPriorityFeePerGas", {Step::rpc_result("7")}); },
       "max_priority_wei=0"},
      {"no base fee member", [](MockEthNode& n) { n.set_base_fee_json(std::nullopt); }, "base_fee_wei=0"},
      {"null base fee", [](MockEthNode& n) { n.set_base_fee_json("null"); }, "base_fee_wei=0"},
      {"numeric base fee", [](MockEthNode& n) { n.set_base_fee_json("7"); }, "base_fee_wei=0"},
      {"null block", [](MockEthNode& n) { n.script("eth_getBlockByNumber", {Step::rpc_result("null")}); },
       "base_fee_wei=0"},
      {"base fee not hex", [](MockEthNode& n) { n.set_base_fee_json("\"0xzz\""); }, "<bad hex number>"},
      {"block refused", [](MockEthNode& n) { n.script("eth_getBlockByNumber", {Step::rpc_error(-1, "pruned")}); },
       "<pruned>"},
      {"block without result", [](MockEthNode& n) { n.script("eth_getBlockByNumber", {Step::json(200, "{}")}); },
       "<no result in eth rpc response>"},
      {"the largest quantity", [&](MockEthNode& n) { n.set_base_fee_json("\"0x" + std::string(32, 'f') + "\""); },
       "base_fee_wei=" + big},
      {"code 0x0 counts",
       [](MockEthNode& n) {
         // The test for code is made on the text, not on its numeric value: "0x0" is not the empty
         // form "0x", so it counts as code even though it reads as zero.
         n.set_account(std::string(kToLower), {900, 1, "0x0"});
       },
       "code_present=true"},
      {"code in blanks",
       [](MockEthNode& n) {
         // Blanks around "0x" are dropped before the comparison, so this still means an account
         // without code.
         n.set_account(std::string(kToLower), {900, 1, " 0x "});
       },
       "code_present=false"},
      {"code present",
       [](MockEthNode& n) {
         n.set_account(std::string(kToLower), {900, 1, "0x6080"});
       },
       "code_present=true"},
      {"code not a string", [](MockEthNode& n) { n.script("eth_getCode", {Step::rpc_result("[]")}); },
       "<eth rpc result not a string>"},
      {"chain id not hex", [](MockEthNode& n) { n.script("eth_chainId", {Step::rpc_result(R"("0X1")")}); },
       "<bad hex number>"},
      {"nonce refused", [](MockEthNode& n) { n.script("eth_getTransactionCount", {Step::rpc_error(-3, "busy")}); },
       "<busy>"},
      {"malformed body", [](MockEthNode& n) { n.script("eth_chainId", {Step::json(200, "{")}); },
       "<bad eth rpc response: "},
  };
  for (const auto& c : cases) {
    // A new world for each row keeps scripted steps and changed accounts from leaking into the
    // next one.
    EthWorld e;
    hold_no_session(e.w);
    // The default account must be set before the row's own change runs, because several rows
    // replace it with different code. In the other order this line would undo them.
    e.backup.set_account(std::string(kToLower), {900, 1, "0x"});
    c.node(e.backup);
    const Answer a = e.w.call("eth_account_info", info_args(kTo));
    // For "<no latest either>" the leading bracket is cut, the closing one is popped and the
    // payload must be equal. "<bad eth rpc response: " has no closing bracket, so only the start
    // is compared, which leaves the JSON parser's own wording out of the test.
    if (c.want.starts_with("<")) {  // "<text>" exactly, "<text" as the start
      EXPECT_FALSE(a.ok) << c.name << ": " << a.payload;
      std::string want = c.want.substr(1);
      if (want.ends_with(">")) {
        want.pop_back();
        EXPECT_EQ(a.payload, want) << c.name;
      } else {
        EXPECT_TRUE(a.payload.starts_with(want)) << c.name << ": " << a.payload;
      }
      continue;
    }
    ASSERT_TRUE(a.ok) << c.name << ": " << a.payload;
    // A want such as "base_fee_wei=0" splits at index 12 into the member name and its expected
    // text. The first "=" is taken, so a name must not contain one.
    const auto eq = c.want.find('=');
    const Json info = Json::parse(a.payload);
    const Json& got = info[c.want.substr(0, eq)];
    // code_present is the one boolean in the answer and has to be turned into text before
    // comparing. The other members must be strings; a bare number would make get throw and fail
    // the test.
    EXPECT_EQ(got.is_boolean() ? (got.get<bool>() ? "true" : "false") : got.get<std::string>(), c.want.substr(eq + 1))
        << c.name;
  }
}

// Both the address and the endpoint are checked before the network is touched. "0x1" has an odd
// digit count, so it is not hex bytes at all, while "0x" is valid hex for zero bytes and fails on
// length instead. A leading blank is refused, not trimmed.
TEST(EthCommands, an_address_the_wallet_cannot_read_fails_before_any_request) {
  EthWorld e;
  hold_no_session(e.w);
  EXPECT_EQ(e.w.error("eth_account_info", info_args("0x1")), "invalid eth address hex");
  EXPECT_EQ(e.w.error("eth_account_info", info_args(" " + std::string(kTo))), "invalid eth address hex");
  EXPECT_EQ(e.w.error("eth_account_info", info_args("0x")), "eth address must be 20 bytes");
  EXPECT_EQ(e.w.error("eth_account_info", info_args(kTo, "https://evil.test/")),
            "refusing to reach a non-allowlisted ETH/EVM RPC host");
  EXPECT_EQ(e.requests_to_all(), 0u);
}

TEST(EthCommands, with_a_session_every_call_goes_to_the_primary_with_the_token_and_the_backup_gets_none) {
  EthWorld e;
  hold_session(e.w, "session-abc");
  // The account is set through the world rather than on a single node, since the calls below reach
  // different endpoints in turn.
  e.set_account(std::string(kToLower), {1, 2, "0x"});
  ASSERT_TRUE(e.w.call("eth_account_info", info_args(kTo)).ok);
  ASSERT_EQ(e.primary.methods(), kInfoMethods);
  // The token must be on each request, not just the first, since every read is its own HTTP call.
  for (const auto& r : e.primary.requests()) EXPECT_EQ(r.header("X-API-Key"), "session-abc");
  EXPECT_EQ(e.backup.requests().size(), 0u);

  // Blanks are no endpoint: the default endpoints and the token again.
  ASSERT_TRUE(e.w.call("eth_account_info", info_args(kTo, " \t ")).ok);
  EXPECT_EQ(e.primary.requests().size(), 2 * kInfoMethods.size());
  EXPECT_EQ(e.backup.requests().size(), 0u);

  // A page-named endpoint, even the maker's own, never gets it.
  ASSERT_TRUE(e.w.call("eth_account_info", info_args(kTo, "https://" + kPolygonHost + "/")).ok);
  ASSERT_TRUE(e.w.call("eth_account_info", info_args(kTo, "https://" + kPrimaryHost + "/")).ok);
  EXPECT_EQ(e.polygon.methods(), kInfoMethods);
  for (const auto& r : e.polygon.requests()) EXPECT_EQ(r.header("X-API-Key"), std::nullopt);
  // The third round on this node was the call that named the primary host itself. With seven
  // requests a round the total is 21, and the loop below looks at indexes 14 to 20, because the
  // first 14 went through the default path and rightly carry the token.
  ASSERT_EQ(e.primary.requests().size(), 3 * kInfoMethods.size());
  for (std::size_t i = 2 * kInfoMethods.size(); i < 3 * kInfoMethods.size(); ++i)
    EXPECT_EQ(e.primary.requests()[i].header("X-API-Key"), std::nullopt);
  EXPECT_EQ(e.backup.requests().size(), 0u);
}

// The primary is used with a token or not at all. With no session it is skipped outright, rather
// than tried bare and allowed to fail first.
TEST(EthCommands, without_a_session_only_the_backup_is_asked) {
  EthWorld e;
  hold_no_session(e.w);
  ASSERT_TRUE(e.w.call("eth_account_info", info_args(kTo)).ok);
  EXPECT_EQ(e.backup.methods(), kInfoMethods);
  EXPECT_EQ(e.primary.requests().size(), 0u);
}

TEST(EthCommands, a_failing_primary_hands_each_call_to_the_backup) {
  EthWorld e;
  hold_session(e.w, "session-abc");
  // A 503 is a failed endpoint even though its body is valid JSON, because a reply must be 2xx to
  // end the call.
  e.primary.answer_all(Step::json(503, "{}"));
  e.backup.set_chain_id(5);
  e.backup.set_account(std::string(kToLower), {77, 3, "0x"});
  const Json info = e.w.value("eth_account_info", info_args(kTo));
  EXPECT_EQ(info["chain_id"], "5");
  EXPECT_EQ(info["balance_wei"], "77");
  // Failover is decided afresh for each call: the primary is asked all seven times although it
  // failed the first one, and the backup sees the same seven in the same order.
  EXPECT_EQ(e.primary.methods(), kInfoMethods);
  EXPECT_EQ(e.backup.methods(), kInfoMethods);
  for (const auto& r : e.backup.requests()) EXPECT_EQ(r.header("X-API-Key"), std::nullopt);

  // A JSON-RPC error is an answer: the backup is not asked.
  e.primary.answer_all(Step::rpc_error(-32000, "header not found"));
  EXPECT_EQ(e.w.error("eth_account_info", info_args(kTo)), "header not found");
  // The count is still the seven from the first round. Had the error been treated as a failed
  // endpoint, the backup would have been asked again and its healthy answer would have hidden the
  // node's message.
  EXPECT_EQ(e.backup.requests().size(), kInfoMethods.size());
}

TEST(EthCommands, a_stalled_primary_gives_up_at_the_deadline_and_the_backup_answers) {
  EthWorld e;
  hold_session(e.w, "session-abc");
  e.primary.answer_all(Step::stall());
  e.backup.set_gas_estimate(53'000);
  // Only the stalled node's requests run out early; the backup keeps the whole deadline.
  e.w.client().cap_deadlines(std::chrono::milliseconds(2000),
                             [](const HttpRequest& r) { return r.url.host() == kPrimaryHost; });
  const Json req = {{"from", kPhraseEth}, {"to", kTo}, {"value", "0"}, {"data", ""}};
  EXPECT_EQ(e.w.value("eth_estimate_gas", {{"req", req}}), "53000");
  EXPECT_EQ(e.primary.methods(), std::vector<std::string>{"eth_estimateGas"});
  EXPECT_EQ(e.backup.methods(), std::vector<std::string>{"eth_estimateGas"});
  // The primary was given up by its deadline, and each asked for the one in force.
  EXPECT_EQ(e.w.client().errors(), (std::vector<HttpError>{HttpError::timeout, HttpError::none}));
  EXPECT_EQ(e.w.client().deadlines(), (std::vector<std::optional<std::chrono::milliseconds>>(2, kEthRpcDeadline)));

  // Both stalled: the backup's time-out is the answer.
  e.backup.answer_all(Step::stall());
  // This cap has no host filter, so the backup's stalled request ends early too.
  e.w.client().cap_deadlines(std::chrono::milliseconds(200));
  const std::string error = e.w.error("eth_estimate_gas", {{"req", req}});
  // Just the start is compared, as the rest is the transport's own description of the failure. The
  // timeout itself is checked through the recorded error.
  EXPECT_TRUE(error.starts_with("eth rpc request failed: ")) << error;
  EXPECT_EQ(e.w.client().errors().back(), HttpError::timeout);
}

// Value and data are treated differently. The value is parsed as a decimal and written as minimal
// hex: "+16" becomes 0x10, and 2^64 - 1 becomes sixteen "f" digits. The data is passed on as text,
// gaining "0x" when it lacks it, with no check of digits, length or case; judging it is left to
// the node.
TEST(EthCommands, estimate_gas_sends_one_call_object_of_normalised_texts) {
  struct Case {
    std::string data, value;
    std::string want_data, want_value;
  };
  const Case cases[] = {
      {"", "0", "0x", "0x0"},
      {"0x", "+16", "0x", "0x10"},
      {"abc", "255", "0xabc", "0xff"},
      {"0xA9059cbb", "18446744073709551615", "0xA9059cbb", "0xffffffffffffffff"},
      {"not hex at all", "1", "0xnot hex at all", "0x1"},
  };
  for (const auto& c : cases) {
    EthWorld e;
    hold_no_session(e.w);
    e.backup.set_gas_estimate(46'109);
    const Json req = {{"from", kPhraseEth}, {"to", kTo}, {"value", c.value}, {"data", c.data}};
    EXPECT_EQ(e.w.value("eth_estimate_gas", {{"req", req}}), "46109") << c.data;
    // The size must be asserted before the body is indexed on the next line. It also shows that
    // one estimate costs a single request.
    ASSERT_EQ(e.backup.service().rpc_requests("eth_estimateGas").size(), 1u);
    // The whole body is compared, so a new member or another key order fails here. The keys are
    // alphabetical, "data" before "from", "to" and "value", because the request is built with the
    // key-sorting json type.
    EXPECT_EQ(e.backup.service().rpc_requests("eth_estimateGas")[0].body,
              R"({"id":1,"jsonrpc":"2.0","method":"eth_estimateGas","params":[{"data":")" + c.want_data +
                  R"(","from":"0x9858effd232b4033e47d90003d41ec34ecaeda94","to":")" + std::string(kToLower) +
                  R"(","value":")" + c.want_value + R"("}]})");
  }
}

// The first four requests fail while the fields are being read, so the request count stays at
// zero. An empty recipient is zero bytes and fails on length; unlike in signing, it does not stand
// for a contract creation. The last request is well formed, and the node's own error text is
// passed through unchanged.
TEST(EthCommands, estimate_gas_refusals) {
  EthWorld e;
  hold_no_session(e.w);
  auto req = [](std::string from, std::string to, std::string value) {
    return Json{{"req", {{"from", from}, {"to", to}, {"value", value}, {"data", ""}}}};
  };
  EXPECT_EQ(e.w.error("eth_estimate_gas", req("0x123", std::string(kTo), "0")), "invalid eth address hex");
  EXPECT_EQ(e.w.error("eth_estimate_gas", req(std::string(kTo), "", "0")), "eth address must be 20 bytes");
  EXPECT_EQ(e.w.error("eth_estimate_gas", req(std::string(kTo), std::string(kTo), "1e3")), "invalid number: 1e3");
  EXPECT_EQ(e.w.error("eth_estimate_gas", req(std::string(kTo), std::string(kTo), "-1")), "invalid number: -1");
  EXPECT_EQ(e.requests_to_all(), 0u);
  e.backup.script("eth_estimateGas", {Step::rpc_error(3, "execution reverted")});
  EXPECT_EQ(e.w.error("eth_estimate_gas", req(std::string(kTo), std::string(kTo), "1")), "execution reverted");
}

TEST(EthCommands, sign_and_send_puts_exactly_the_request_on_the_wire_signed_by_the_active_account) {
  EthWorld e;
  hold_session(e.w, "session-abc");
  e.w.unlock_phrase(kPhrase);
  const Json result = e.w.value("eth_sign_and_send", {{"req", tx_req()}});
  const auto sent = e.primary.sent();
  ASSERT_EQ(sent.size(), 1u) << result.dump();
  const SentEthTx& tx = sent[0];
  // This comes first and is fatal, because the decoded fields below mean something only if the raw
  // transaction could be decoded.
  ASSERT_EQ(tx.problem, "");
  // The sender is derived from what was sent, not from the request, which names no account. It
  // therefore proves which key signed.
  EXPECT_EQ(tx.sender, kPhraseEthLower);
  EXPECT_EQ(tx.chain_id, 137u);
  EXPECT_EQ(tx.nonce, 5u);
  EXPECT_EQ(tx.max_priority_fee_per_gas, 1'000'000'000u);
  EXPECT_EQ(tx.max_fee_per_gas, 30'000'000'000u);
  EXPECT_EQ(tx.gas_limit, 21'000u);
  EXPECT_EQ(tx.to, std::string(kToLower));
  EXPECT_TRUE(tx.value == 12'345);
  EXPECT_EQ(tx.data, (std::vector<std::uint8_t>{0xde, 0xad, 0xbe, 0xef}));
  EXPECT_TRUE(tx.empty_access_list);
  // Ethereum accepts only signatures whose s is in the lower half of the curve order, so a high s
  // would be rejected by real nodes even though it verifies mathematically.
  EXPECT_TRUE(tx.low_s);
  // The answer must carry the same hash the node found for the bytes it received, and no other
  // member.
  EXPECT_EQ(result.dump(), R"({"hash":")" + tx.hash + R"("})");
  EXPECT_EQ(e.primary.requests()[0].header("X-API-Key"), "session-abc");
  EXPECT_EQ(e.backup.requests().size(), 0u);
}

// The signer members tie a request to the account it was reviewed for. They are optional, as the
// other tests sign without them; when given, both index and address must fit the active account.
TEST(EthCommands, sign_and_send_refuses_a_request_naming_another_account_than_the_active_one) {
  EthWorld e;
  const auto with_signer = [](std::string index, std::string address) {
    Json r = tx_req();
    r["signer_index"] = index;
    r["signer_address"] = address;
    return r;
  };
  e.w.unlock_phrase(kPhrase, 1);  // the wallet switched to account 1 since the review
  EXPECT_EQ(e.w.error("eth_sign_and_send", {{"req", with_signer("0", std::string(kPhraseEth))}}),
            "the active account changed since the review — review again");
  // The index now fits account 1 but the address is still that of account 0, so this refusal rests
  // on the address alone. The case above has both wrong.
  EXPECT_EQ(e.w.error("eth_sign_and_send", {{"req", with_signer("1", std::string(kPhraseEth))}}),
            "the active account changed since the review — review again");
  EXPECT_EQ(e.primary.sent().size(), 0u);
  e.w.unlock_phrase(kPhrase, 0);
  hold_session(e.w, "session-abc");
  // The address is given in lower case here and accepted, so it is matched by its bytes and not by
  // its checksum spelling.
  ASSERT_TRUE(e.w.call("eth_sign_and_send", {{"req", with_signer("0", std::string(kPhraseEthLower))}}).ok);
  ASSERT_EQ(e.primary.sent().size(), 1u);
  EXPECT_EQ(e.primary.sent()[0].sender, kPhraseEthLower);
}

// The array form holds the nine fields of the record and no signer.
TEST(EthCommands, sign_and_send_refuses_an_array_request_longer_than_its_nine_fields) {
  EthWorld e;
  e.w.unlock_phrase(kPhrase);
  hold_no_session(e.w);
  Json fields = Json::array();
  // The array form is positional, so this list has to follow the field order of the record. It
  // gives the first eight fields; the ninth, the custom endpoint, is the null at the front of each
  // extra array below.
  for (const char* key :
       {"chain_id", "nonce", "max_priority_fee_per_gas", "max_fee_per_gas", "gas_limit", "to", "value", "data"})
    fields.push_back(tx_req()[key]);
  // Adding two or three elements to the eight gives lengths 10 and 11, both above nine, and the
  // error must name the length received. Refusing them matters because a signer passed this way
  // would otherwise be dropped unnoticed and its check skipped.
  for (const Json& extra : {Json::array({nullptr, "0"}), Json::array({nullptr, "0", std::string(kPhraseEth)})}) {
    Json longer = fields;
    for (const Json& x : extra) longer.push_back(x);
    EXPECT_EQ(e.w.error("eth_sign_and_send", {{"req", longer}}),
              "invalid args `req` for command `eth_sign_and_send`: invalid length " + std::to_string(longer.size()) +
                  ", expected fewer elements in array");
  }
  EXPECT_EQ(e.requests_to_all(), 0u);
  ASSERT_TRUE(e.w.call("eth_sign_and_send", {{"req", fields}}).ok);  // eight: no custom endpoint
  EXPECT_EQ(e.backup.sent().size(), 1u);
}

TEST(EthCommands, sign_and_send_answers_what_the_node_says) {
  EthWorld e;
  hold_no_session(e.w);
  e.w.unlock_phrase(kPhrase);

  // Blanks for `to`: a contract creation.
  Json create = tx_req("   ");
  create["data"] = "0x";
  ASSERT_TRUE(e.w.call("eth_sign_and_send", {{"req", create}}).ok);
  ASSERT_EQ(e.backup.sent().size(), 1u);
  EXPECT_EQ(e.backup.sent()[0].problem, "");
  EXPECT_EQ(e.backup.sent()[0].to, std::nullopt);
  EXPECT_TRUE(e.backup.sent()[0].data.empty());

  // The hash is the wallet's own: a node naming another one, or none, is not
  // talking about what was sent; the same hash in upper case is.
  const std::string own_hash = e.backup.sent()[0].hash;
  const std::string own_upper = [&] {
    std::string h = own_hash;
    // The loop starts at 2 to leave the "0x" prefix in lower case. The cast to unsigned char is
    // needed because std::toupper is undefined for negative values.
    for (std::size_t i = 2; i < h.size(); ++i) h[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(h[i])));
    return h;
  }();
  const struct {
    std::string answer;
    std::string want;
  } hash_cases[] = {
      {R"("0xfeed")", "the node answered a different transaction hash"},
      {R"("")", "the node answered a different transaction hash"},
      {R"("0x)" + std::string(64, '0') + R"(")", "the node answered a different transaction hash"},
  };
  for (const auto& k : hash_cases) {
    e.backup.script("eth_sendRawTransaction", {Step::rpc_result(k.answer)});
    EXPECT_EQ(e.w.error("eth_sign_and_send", {{"req", create}}), k.want) << k.answer;
  }
  e.backup.script("eth_sendRawTransaction", {Step::rpc_result('"' + own_upper + '"')});
  // The node answered in upper case, yet the command returns the lower-case hash: it compares
  // without regard to case and then reports its own text, not the node's.
  EXPECT_EQ(e.w.value("eth_sign_and_send", {{"req", create}}).dump(), R"({"hash":")" + own_hash + R"("})");
  e.backup.script("eth_sendRawTransaction", {Step::rpc_error(-32000, "nonce too low")});
  EXPECT_EQ(e.w.error("eth_sign_and_send", {{"req", tx_req()}}), "nonce too low");
  e.backup.script("eth_sendRawTransaction", {Step::rpc_result("{}")});
  EXPECT_EQ(e.w.error("eth_sign_and_send", {{"req", tx_req()}}), "eth rpc result not a string");

  // A page-named endpoint off the list: signed, then refused before sending.
  Json off = tx_req();
  off["rpc"] = "https://rpc.other.test/";
  // Earlier sends in this world have already been counted, so the check is that the total does not
  // move rather than that it is zero.
  const std::size_t before = e.requests_to_all();
  EXPECT_EQ(e.w.error("eth_sign_and_send", {{"req", off}}), "refusing to reach a non-allowlisted ETH/EVM RPC host");
  EXPECT_EQ(e.requests_to_all(), before);

  // An imported key signs as account 0.
  e.w.unlock_key(kKeyHex);
  ASSERT_TRUE(e.w.call("eth_sign_and_send", {{"req", tx_req()}}).ok);
  EXPECT_EQ(e.backup.sent().back().sender, kKeyEthLower);
}

// The `to` and `data` rows show stricter rules than in gas estimation: calldata must be whole
// bytes, and "0X" is not taken as a prefix. Numbers are plain decimals, where a blank, a fraction
// or an exponent is refused and the error repeats the text as given. The last row is 2^64, one
// more than `value` may hold.
TEST(EthCommands, sign_and_send_checks_every_field_in_order_before_signing) {
  struct Case {
    std::string field, value, want;
  };
  const Case cases[] = {
      {"to", " " + std::string(kTo), "invalid eth address hex"},
      {"to", "0x1234", "eth address must be 20 bytes"},
      {"data", "0xabc", "invalid calldata hex"},
      {"data", "0Xab", "invalid calldata hex"},
      {"data", "0xzz", "invalid calldata hex"},
      {"chain_id", "1e3", "invalid number: 1e3"},
      {"nonce", " 5", "invalid number:  5"},
      {"max_priority_fee_per_gas", "-1", "invalid number: -1"},
      {"max_fee_per_gas", "", "invalid number: "},
      {"gas_limit", "21000.0", "invalid number: 21000.0"},
      {"value", "18446744073709551616", "invalid number: 18446744073709551616"},
  };
  for (const auto& c : cases) {
    EthWorld e;
    hold_no_session(e.w);
    e.w.unlock_phrase(kPhrase);
    Json req = tx_req();
    req["value"] = "x";  // the last field is wrong as well: the first failure answers
    // This must follow the line above, so that the row about `value` replaces the "x" with its own
    // text. In the other rows two fields are wrong, and the expected message shows that the named
    // field is read before `value`.
    req[c.field] = c.value;
    EXPECT_EQ(e.w.error("eth_sign_and_send", {{"req", req}}), c.want) << c.field << "=" << c.value;
    EXPECT_EQ(e.requests_to_all(), 0u);
  }
  EthWorld e;
  hold_no_session(e.w);
  // The request is valid here, so the locked vault is the one thing left to refuse it.
  EXPECT_EQ(e.w.error("eth_sign_and_send", {{"req", tx_req()}}), "vault is locked");
  e.w.unlock_phrase(kPhrase);
  Json plus = tx_req();
  // A leading plus sign is accepted and dropped, so "+7" is sent as 7.
  plus["value"] = "+7";
  ASSERT_TRUE(e.w.call("eth_sign_and_send", {{"req", plus}}).ok);
  EXPECT_TRUE(e.backup.sent().at(0).value == 7);
}

// The command signs without sending, so a caller can know the hash before the transaction leaves.
// This works only while both commands build the same bytes from the same request; a difference in
// any signed field would break the equality checked below.
TEST(EthCommands, tx_hash_answers_the_hash_the_same_request_is_later_sent_under_and_sends_nothing) {
  EthWorld e;
  hold_no_session(e.w);
  e.w.unlock_phrase(kPhrase);
  const Json first = e.w.value("eth_tx_hash", {{"req", tx_req()}});
  EXPECT_EQ(e.w.value("eth_tx_hash", {{"req", tx_req()}}), first) << "a signature is deterministic";
  EXPECT_EQ(e.requests_to_all(), 0u);
  Json other = tx_req();
  // Raising the fee cap from 30 to 33 billion wei with the same nonce must give another hash: a
  // replacement is a different transaction and has to be tracked as such.
  other["max_fee_per_gas"] = "33000000000";
  EXPECT_NE(e.w.value("eth_tx_hash", {{"req", other}}), first);
  const Json sent = e.w.value("eth_sign_and_send", {{"req", tx_req()}});
  ASSERT_EQ(e.backup.sent().size(), 1u);
  EXPECT_EQ(sent["hash"], first);
  EXPECT_EQ(e.backup.sent()[0].hash, first.get<std::string>());
  Json bad = tx_req();
  bad["nonce"] = "-1";
  EXPECT_EQ(e.w.error("eth_tx_hash", {{"req", bad}}), "invalid number: -1");
  e.w.call("vault_lock", {});
  // Computing the hash needs the signing key, so a locked vault refuses it just as it refuses
  // sending.
  EXPECT_EQ(e.w.error("eth_tx_hash", {{"req", tx_req()}}), "vault is locked");
}

// A transaction object and a receipt as a node writes them, with one member
// replaced (or, with a null value given as "-", left out).
nlohmann::ordered_json node_object(nlohmann::ordered_json object, const std::string& key,
                                   const std::string& value_json) {
  // An empty key returns the object as it is. The object is taken by value, so the shared
  // templates in the caller are not changed.
  if (key.empty()) return object;
  // A lone "-" is not valid JSON and so cannot clash with a real value. It removes the member,
  // while the text "null" keeps it with a null value; the tests need both.
  if (value_json == "-")
    object.erase(key);
  else
    object[key] = nlohmann::ordered_json::parse(value_json);
  return object;
}

// A wrong outcome could lead a user to pay twice, so a reply that is incomplete or contradicts
// itself must be an error and not a guess. The sole route to "unknown" is a plain null for the
// transaction.
TEST(EthCommands, tx_status_answers_an_outcome_only_for_a_reply_that_says_it_plainly) {
  const std::string hash = "0x" + std::string(64, 'a');
  const std::string block = "0x" + std::string(64, 'c');
  // The values are chosen to show the conversions: nonce 0x1f must come back as 31 and
  // 0x2386f26fc10000 as 10000000000000000. Sender, recipient and input hold capitals that must
  // come back in lower case. The null block members mark a transaction still waiting.
  const nlohmann::ordered_json pending_tx = {{"hash", hash},
                                             {"from", "0x9858EfFD232B4033E47d90003D41EC34EcaEda94"},
                                             {"nonce", "0x1f"},
                                             {"to", "0x" + std::string(40, 'B')},
                                             {"value", "0x2386f26fc10000"},
                                             {"input", "0xF4C6d9e0"},
                                             {"chainId", "0x1"},
                                             {"blockHash", nullptr},
                                             {"blockNumber", nullptr}};
  // The same transaction once it is in a block. Its block members are those of the receipt below,
  // since the two replies are expected to agree.
  nlohmann::ordered_json mined_tx = pending_tx;
  mined_tx["blockHash"] = block;
  mined_tx["blockNumber"] = "0x10";
  const nlohmann::ordered_json receipt = {
      {"transactionHash", hash}, {"blockHash", block}, {"blockNumber", "0x10"}, {"status", "0x1"}};
  // The answer for a transaction the node knows.
  auto known = [](const std::string& state, const std::string& to = "0x" + std::string(40, 'b'),
                  const std::string& chain = "1") {
    // The state varies with the receipt while the rest comes from the transaction. An absent
    // recipient or chain id is expected as an empty string, so the answer has the same members in
    // each state.
    return R"({"state":")" + state + R"(","from":"0x9858effd232b4033e47d90003d41ec34ecaeda94","nonce":"31","to":")" +
           to + R"(","value":"10000000000000000","data":"0xf4c6d9e0","chain_id":")" + chain + R"("})";
  };
  const std::string unreadable_tx = "<unreadable transaction from the node: ";
  const std::string unreadable_receipt = "<unreadable receipt from the node: ";
  struct Case {
    std::string name;
    std::string tx, receipt;  // the two replies' results; no receipt read when empty
    std::string want;         // the whole answer, or the error text in <>
  };
  auto tx_with = [&](const std::string& key, const std::string& v) { return node_object(pending_tx, key, v).dump(); };
  // The object's text with one more member written at its end (a name it already has, given twice).
  auto with_also = [](const nlohmann::ordered_json& object, const std::string& member) {
    std::string text = object.dump();
    // The text is cut open just before its closing brace: {"a":1} with "a":2 becomes
    // {"a":1,"a":2}. It has to be done on text, because a json object holds one value per name and
    // would lose the duplicate.
    return text.insert(text.size() - 1, "," + member);
  };
  auto receipt_with = [&](const std::string& key, const std::string& v) { return node_object(receipt, key, v).dump(); };
  // The status rows accept exactly the strings 0x1 and 0x0; even 0x01, which has the same value,
  // is refused. Rows with an empty receipt fail, or are answered, from the transaction alone. The
  // remaining receipt rows check that it names the same transaction and agrees with it about being
  // in a block.
  const std::vector<Case> cases = {
      {"mined", mined_tx.dump(), receipt.dump(), known("mined")},
      {"reverted", mined_tx.dump(), receipt_with("status", R"("0x0")"), known("failed")},
      {"waiting in the pool", pending_tx.dump(), "null", known("pending")},
      {"a receipt in a block beside a transaction in none (the replies disagree)", pending_tx.dump(), receipt.dump(),
       unreadable_receipt + "it names a block, and the transaction none>"},
      {"a receipt that gives its status twice", mined_tx.dump(),
       with_also(node_object(receipt, "status", R"("0x0")"), R"("status":"0x1")"),
       R"(<bad eth rpc response: the member "status" is given twice>)"},
      {"never seen, or dropped", "null", "", R"({"state":"unknown"})"},
      {"a contract creation, no chain id", node_object(node_object(pending_tx, "to", "null"), "chainId", "-").dump(),
       "null", known("pending", "", "")},
      {"a transaction object that gives its nonce twice", with_also(pending_tx, R"("nonce":"0x20")"), "",
       R"(<bad eth rpc response: the member "nonce" is given twice>)"},
      {"status missing", mined_tx.dump(), receipt_with("status", "-"),
       unreadable_receipt + "its status is neither 0x1 nor 0x0>"},
      {"status null", mined_tx.dump(), receipt_with("status", "null"),
       unreadable_receipt + "its status is neither 0x1 nor 0x0>"},
      {"status the number 1", mined_tx.dump(), receipt_with("status", "1"),
       unreadable_receipt + "its status is neither 0x1 nor 0x0>"},
      {"status true", mined_tx.dump(), receipt_with("status", "true"),
       unreadable_receipt + "its status is neither 0x1 nor 0x0>"},
      {"status 0x2", mined_tx.dump(), receipt_with("status", R"("0x2")"),
       unreadable_receipt + "its status is neither 0x1 nor 0x0>"},
      {"status with a blank", mined_tx.dump(), receipt_with("status", R"(" 0x1")"),
       unreadable_receipt + "its status is neither 0x1 nor 0x0>"},
      {"status 0X1", mined_tx.dump(), receipt_with("status", R"("0X1")"),
       unreadable_receipt + "its status is neither 0x1 nor 0x0>"},
      {"status 0x", mined_tx.dump(), receipt_with("status", R"("0x")"),
       unreadable_receipt + "its status is neither 0x1 nor 0x0>"},
      {"status huge", mined_tx.dump(), receipt_with("status", "\"0x1" + std::string(40, '0') + "\""),
       unreadable_receipt + "its status is neither 0x1 nor 0x0>"},
      {"status 0x01", mined_tx.dump(), receipt_with("status", R"("0x01")"),
       unreadable_receipt + "its status is neither 0x1 nor 0x0>"},
      {"receipt of another hash", mined_tx.dump(),
       receipt_with("transactionHash", "\"0x" + std::string(64, 'b') + "\""),
       unreadable_receipt + "it names another transaction>"},
      {"receipt without its hash", mined_tx.dump(), receipt_with("transactionHash", "-"),
       unreadable_receipt + "it names another transaction>"},
      {"receipt in no block", pending_tx.dump(),
       node_object(node_object(receipt, "blockHash", "-"), "blockNumber", "-").dump(),
       unreadable_receipt + "it names no block>"},
      {"receipt with a block number only", pending_tx.dump(), receipt_with("blockHash", "null"),
       unreadable_receipt + "no readable block hash>"},
      {"receipt not an object", pending_tx.dump(), "[]", unreadable_receipt + "neither a receipt nor null>"},
      {"no receipt for a transaction in a block", mined_tx.dump(), "null",
       unreadable_receipt + "none for a transaction in a block>"},
      {"nonce missing", tx_with("nonce", "-"), "", unreadable_tx + "no hex nonce>"},
      {"nonce a number", tx_with("nonce", "31"), "", unreadable_tx + "no hex nonce>"},
      {"nonce 0x", tx_with("nonce", R"("0x")"), "", unreadable_tx + "no hex nonce>"},
      {"nonce empty", tx_with("nonce", R"("")"), "", unreadable_tx + "no hex nonce>"},
      {"an empty transaction object", "{}", "", unreadable_tx + "it does not name the transaction asked for>"},
      {"a transaction of another hash", tx_with("hash", "\"0x" + std::string(64, 'b') + "\""), "",
       unreadable_tx + "it does not name the transaction asked for>"},
      {"no sender", tx_with("from", "-"), "", unreadable_tx + "no readable sender>"},
      {"a short sender", tx_with("from", R"("0x1234")"), "", unreadable_tx + "no readable sender>"},
      {"value a number", tx_with("value", "0"), "", unreadable_tx + "no hex value>"},
      {"odd call data", tx_with("input", R"("0xabc")"), "", unreadable_tx + "no readable call data>"},
      {"no call data", tx_with("input", "-"), "", unreadable_tx + "no readable call data>"},
      {"recipient not an address", tx_with("to", R"("bob")"), "", unreadable_tx + "no readable recipient>"},
      {"chain id a number", tx_with("chainId", "1"), "", unreadable_tx + "no readable chain id>"},
      {"a transaction not an object", R"("0xabc")", "", unreadable_tx + "neither a transaction nor null>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EthWorld e;
    hold_no_session(e.w);
    e.backup.script("eth_getTransactionByHash", {Step::rpc_result(c.tx)});
    if (!c.receipt.empty()) e.backup.script("eth_getTransactionReceipt", {Step::rpc_result(c.receipt)});
    if (c.want.starts_with("<")) {
      // The error is wrapped in brackets again so that it can be compared whole with the row's
      // text, unlike the account-info table, where a prefix is enough.
      EXPECT_EQ("<" + e.w.error("eth_tx_status", {{"hash", hash}}) + ">", c.want);
    } else {
      // The expected text is parsed and dumped to remove differences in spacing. The ordered type
      // keeps the members in place, so their order is still compared.
      EXPECT_EQ(e.w.value("eth_tx_status", {{"hash", hash}}).dump(), Json::parse(c.want).dump());
    }
    EXPECT_EQ(params_of(e.backup, "eth_getTransactionByHash"),
              std::vector<nlohmann::json>{nlohmann::json::array({hash})});
    // The receipt must not be requested once the transaction reply has settled the answer, either
    // as unknown or as an error.
    EXPECT_EQ(params_of(e.backup, "eth_getTransactionReceipt").size(), c.receipt.empty() ? 0u : 1u);
  }
  EthWorld e;
  // One hash is too short, one has the right total length of 66 but no "0x", and one has the right
  // shape but digits that are not hex. Each is refused before a request is made.
  for (const std::string& bad : std::vector<std::string>{"0x1234", std::string(66, 'a'), "0x" + std::string(64, 'g')}) {
    EXPECT_EQ(e.w.error("eth_tx_status", {{"hash", bad}}), "invalid transaction hash") << bad;
  }
  EXPECT_EQ(e.requests_to_all(), 0u);
}

// A null result is a valid JSON-RPC reply, so ordinary failover would stop at the primary. A
// transaction known to the backup alone would then be reported as unknown, which is why a null
// here is put to the next endpoint too.
TEST(EthCommands, tx_status_asks_the_backup_about_a_transaction_the_primary_does_not_hold) {
  const std::string hash = "0x" + std::string(64, 'a');
  const std::string tx = R"({"hash":")" + hash +
                         R"(","from":"0x9858effd232b4033e47d90003d41ec34ecaeda94","nonce":"0x1f","to":null,)"
                         R"("value":"0x0","input":"0x","blockHash":null,"blockNumber":null})";
  struct Case {
    std::string name, backup_tx, state;
  };
  for (const Case& c :
       std::vector<Case>{{"the backup holds it", tx, "pending"}, {"neither holds it", "null", "unknown"}}) {
    SCOPED_TRACE(c.name);
    EthWorld e;
    // The session is needed for this test to mean anything: without a token the primary would be
    // skipped and the backup asked first.
    hold_session(e.w, "session-abc");
    e.primary.script("eth_getTransactionByHash", {Step::rpc_result("null")});
    e.primary.script("eth_getTransactionReceipt", {Step::rpc_result("null")});
    e.backup.script("eth_getTransactionByHash", {Step::rpc_result(c.backup_tx)});
    e.backup.script("eth_getTransactionReceipt", {Step::rpc_result("null")});
    EXPECT_EQ(e.w.value("eth_tx_status", {{"hash", hash}})["state"], c.state);
    EXPECT_EQ(params_of(e.backup, "eth_getTransactionByHash").size(), 1u);
  }
}

// The vault is imported under one machine identity, which is then swapped beneath it. Being
// unlocked is not enough to sign after that; both the send and the sweep must refuse.
TEST(EthCommands, signing_commands_refuse_on_a_device_that_is_no_longer_the_one_the_vault_was_sealed_on) {
  TempRoot root;
  MockEthNode backup({kBackupHost});
  CommandRunner w(root.data(), {&backup.service()});
  ASSERT_EQ(w.value("vault_import", {{"mnemonic", kPhrase}, {"password", "pw"}}), nullptr);
  root.set_machine("ffffffffffffffffffffffffffffffff\n");
  Json req = tx_req();
  // The nonce is broken on purpose. Getting the device message instead of "invalid number" shows
  // that the device check runs before the fields are read.
  req["nonce"] = "not a number";
  EXPECT_EQ(w.error("eth_sign_and_send", {{"req", req}}),
            "signing is disabled on this device — machine identity is uncertain (view-only). Re-import from your "
            "recovery phrase to sign here.");
  EXPECT_EQ(w.error("emergency_sweep_eth"),
            "signing is disabled on this device — machine identity is uncertain (view-only).");
  // No request may have reached the node, not even a read made in preparation for the sweep.
  EXPECT_TRUE(backup.requests().empty());
}

}  // namespace
}  // namespace morv::test
