// sign_and_broadcast and simulate end to end: the real dispatcher and command
// table, a held wallet, a mock chain node on loopback (REST and Tendermint
// RPC) and a mock session service; the tests read what the node received.
#include <gtest/gtest.h>

#include <future>

#include "cosmos_test_support.h"
#include "vault/keys.h"
#include "lib/cosmos/broadcast.h"
#include "lib/cosmos/records.h"

namespace morv::test {
namespace {

using namespace std::chrono_literals;

// The recipient in each intent built by send_intent; tests compare the decoded message with it.
const std::string kTo = made_up_address("morv", 0x22);

// The amount is a text, as in the real request, so a test can pass a malformed one such as "1e3"
// and reach the number parser.
Json send_intent(const std::string& amount = "1000") {
  return {{"kind", "send"}, {"to", kTo}, {"denom", "umorv"}, {"amount", amount}};
}

// kH() is the hash of this request with its default intent. A test that changes a signed field,
// such as the memo or the fee, gets other bytes and cannot expect kH() in the answer; changing
// only the endpoint keeps the hash, since rest is not part of what is signed.
Json sign_req(const Json& intent = send_intent(), const std::string& rest = kRest) {
  return {{"prefix", "morv"}, {"rest", rest},         {"chain_id", "morv-1"}, {"account_number", "7"},
          {"sequence", "3"},  {"fee_denom", "umorv"}, {"fee_amount", "500"},  {"gas_limit", "200000"},
          {"memo", "m"},      {"intent", intent}};
}

// The same account and intent as sign_req, without fee amount, gas limit and memo, which a
// simulation request does not carry.
Json sim_req(const Json& intent = send_intent(), const std::string& rest = kRest) {
  return {{"prefix", "morv"}, {"rest", rest},         {"chain_id", "morv-1"}, {"account_number", "7"},
          {"sequence", "3"},  {"fee_denom", "umorv"}, {"intent", intent}};
}

// Works on its own copy, so the request passed in stays as it was and calls can be nested to
// change several keys. An existing key is overwritten, a new one is added.
Json with(Json j, const std::string& key, Json value) {
  j[key] = std::move(value);
  return j;
}

// The same shape serves as the reply to the POST and as the reply to a poll. With code 0 the POST
// reply leads on to polling; with another code it ends the command.
std::string accepted(const std::string& hash, int code = 0, const std::string& log = "") {
  return Json{{"tx_response", {{"txhash", hash}, {"code", code}, {"raw_log", log}}}}.dump();
}

// The hash of sign_req() as the test wallet signs it (signing is
// deterministic, so every call with that request sends these bytes).
const std::string& kH() {
  // Computed on the first call and kept, since it takes a whole wallet and node to sign once. The
  // 400 reply ends the command without polling; what counts is the body the node recorded, from
  // which the hash is taken.
  static const std::string h = [] {
    ChainWorld c;
    c.node.on("POST", kTxsPath, {Step::json(400, R"({"message":"no"})")});
    c.w.call("sign_and_broadcast", {{"req", sign_req()}});
    return tx_hash_of_body(c.node.requests_to(kTxsPath).at(0));
  }();
  return h;
}

std::string lower(std::string s) {
  // std::tolower is undefined for negative values other than EOF, which a plain char can hold,
  // hence the cast to unsigned char first.
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// The JSON-RPC envelope around a result; replies with an error, a null result or no result are
// written out by hand in the tests.
std::string rpc_reply(const Json& result) { return Json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", result}}.dump(); }

// The compressed key's address under `prefix`.
std::string address_of_key(std::string_view pubkey, std::string_view prefix) {
  // Goes from key to account id to address text, so that comparing the outcome with c.own() ties
  // the key found in a transaction to the active account.
  vault::CompressedPublicKey key{};
  std::copy(pubkey.begin(), pubkey.end(), reinterpret_cast<char*>(key.data()));
  const auto id = vault::account_id_from_public_key(key);
  return *vault::address_from_id_bytes(id, prefix);
}

TEST(SignAndBroadcast, a_send_reaches_the_node_signed_and_is_followed_until_a_poll_finds_it) {
  ChainWorld c;
  // The log "[]" of this reply must not show up in the answer: once a poll finds the transaction,
  // code and log come from that poll.
  c.node.on("POST", kTxsPath, {Step::json(200, accepted(kH(), 0, "[]"))});
  // A 404 and a body that is not JSON say nothing about the transaction, so polling goes on after
  // both. The third reply names the hash and settles it.
  c.node.on("GET", kTxsPath + "/" + kH(),
            {Step::json(404, R"({"code":5,"message":"tx not found"})"), Step::text(200, "not json"),
             Step::json(200, accepted(kH(), 11, "out of gas"))});

  // The command succeeds although the transaction failed with code 11: a failed delivery is a
  // result to show, not an error of the command.
  const Answer a = c.w.call("sign_and_broadcast", {{"req", sign_req()}});
  ASSERT_TRUE(a.ok) << a.payload;
  // The node's delivery code and log, in the record's own order.
  EXPECT_EQ(a.payload, R"({"txhash":")" + kH() + R"(","code":11,"raw_log":"out of gas","pending":false})");

  const auto posts = c.node.requests_to(kTxsPath);
  ASSERT_EQ(posts.size(), 1u);
  const RecordedRequest& post = posts[0];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.header("Content-Type"), "application/json");
  EXPECT_EQ(post.header("X-API-Key"), "tok-1");
  // The base64 text is taken out of the body and put back into the expected one, so the next check
  // pins the key order and the absence of further keys without knowing the signed bytes.
  const auto body = Json::parse(post.body);
  EXPECT_EQ(post.body, R"({"mode":"BROADCAST_MODE_SYNC","tx_bytes":)" + body["tx_bytes"].dump() + "}");

  // The bytes are the intent, signed by the active account.
  const DecodedTx tx = tx_of_rest_body(post);
  ASSERT_EQ(tx.messages.size(), 1u);
  EXPECT_EQ(tx.messages[0].type_url, "/cosmos.bank.v1beta1.MsgSend");
  const DecodedSend send(tx.messages[0].value);
  // The request names no sender; the address in the message has to come from the wallet.
  EXPECT_EQ(send.from, c.own());
  EXPECT_EQ(send.to, kTo);
  EXPECT_EQ(send.amount, (std::vector<Coin>{{"umorv", "1000"}}));
  EXPECT_EQ(tx.memo, "m");
  EXPECT_EQ(tx.fee, (std::vector<Coin>{{"umorv", "500"}}));
  EXPECT_EQ(tx.gas_limit, 200000u);
  EXPECT_EQ(tx.granter, "");
  EXPECT_EQ(tx.sequence, 3u);
  EXPECT_EQ(tx.sign_mode, 1u);
  EXPECT_EQ(address_of_key(tx.pubkey, "morv"), c.own());
  // Chain id and account number are not fields of the transaction, they enter through the sign
  // doc. The signature verifies only if the "morv-1" and "7" of the request were what was signed.
  EXPECT_TRUE(secp256k1_verifies(tx.pubkey, tx.sign_doc("morv-1", 7), tx.signature));

  // Three polls, each after a pause on the state's clock, none with the token.
  const auto polls = c.node.requests_to(kTxsPath + "/" + kH());
  ASSERT_EQ(polls.size(), 3u);
  for (const auto& p : polls) {
    EXPECT_EQ(p.method, "GET");
    EXPECT_FALSE(p.header("X-API-Key")) << p.target;
  }
  EXPECT_EQ(c.w.clock().sleeps(), 3u);
  // One session request for the whole command: the three polls ask for no token of their own.
  EXPECT_EQ(c.session.requests_to(kSessionPath).size(), 1u);
}

TEST(SignAndBroadcast, rest_answers_of_the_node) {
  // Every result carries the wallet's own hash.
  auto result = [](int code, const std::string& log) {
    return R"({"txhash":")" + kH() + R"(","code":)" + std::to_string(code) + R"(,"raw_log":")" + log +
           R"(","pending":false})";
  };
  // Expected whenever the node's reply cannot be tied to the wallet's own hash, be it another
  // hash, or code 0 with none at all.
  const std::string kDifferent = "the node answered a different transaction hash";
  const std::string html = "<html><body>Bad gateway</body></html>";
  // A large code is cut to its low 32 bits. 4294967301 is 2^32 + 5 and 18446744073709551621 is
  // 2^64 + 5, so both give 5; 36893488147419103243 is 2^65 + 11 and gives 11. The longest one is
  // 10^309 + 5, and since 10^309 is a multiple of 2^32, 5 remains.
  const struct {
    std::string name;
    Step post;
    // In the long skipping case the tenth and last poll is the one that counts. Before it come a
    // closed connection, replies without a usable hash, a status 500 that names the right hash,
    // and codes that are text or negative. Hashes match in either letter case.
    std::vector<Step> polls;  // for hash kH()
    // Whether the command yields a value. A transaction the node refuses with a code is still a
    // value; ok is false when the reply is unusable, names another hash or is a refusal without a
    // code.
    bool ok;
    std::string answer;  // exact, or a prefix ending in ": "
    // The number of polls expected. 0 shows that the POST reply alone decided the outcome; 10 is
    // reached when no earlier poll settles it.
    std::size_t gets;
  } cases[] = {
      {"refused at check time",
       Step::json(200, accepted(kH(), 5, "insufficient fee")),
       {},
       true,
       result(5, "insufficient fee"),
       0},
      {"refused at check time without a hash",
       Step::json(200, accepted("", 5, "insufficient fee")),
       {},
       true,
       result(5, "insufficient fee"),
       0},
      {"accepted without a hash", Step::json(200, accepted("", 0, "")), {}, false, kDifferent, 0},
      {"accepted under another hash", Step::json(200, accepted(std::string(64, 'A'))), {}, false, kDifferent, 0},
      {"refused under another hash", Step::json(200, accepted("ABCD", 5)), {}, false, kDifferent, 0},
      {"a bare number for tx_response", Step::json(200, R"({"tx_response":5})"), {}, false, kDifferent, 0},
      {"never included",
       Step::json(200, accepted(kH())),
       {Step::json(404, "{}")},
       true,
       R"({"txhash":")" + kH() + R"(","code":0,"raw_log":"accepted — pending block inclusion","pending":true})",
       10},
      {"polls that fail or name something else are skipped",
       Step::json(200, accepted(lower(kH()))),
       {Step::close(), Step::json(200, "{}"), Step::json(200, R"({"tx_response":null})"),
        Step::json(500, accepted(kH(), 3)), Step::json(200, R"({"tx_response":5})"),
        Step::json(200, R"({"tx_response":{"code":0,"raw_log":"no hash"}})"),
        Step::json(200, accepted(std::string(64, 'B'), 0, "another transaction")),
        Step::json(200, R"({"tx_response":{"txhash":")" + kH() + R"(","code":"11"}})"),
        Step::json(200, R"({"tx_response":{"txhash":")" + kH() + R"(","code":-11}})"),
        Step::json(200, R"({"tx_response":{"txhash":")" + lower(kH()) + R"(","code":0,"raw_log":"done"}})")},
       true,
       result(0, "done"),
       10},
      {"a code that is not a number counts as 0 and is polled",
       Step::json(200, R"({"tx_response":{"txhash":")" + kH() + R"(","code":"5"}})"),
       {Step::json(200, accepted(kH(), 0, "in block"))},
       true,
       result(0, "in block"),
       1},
      {"a code over 32 bits keeps its low bits",
       Step::json(200, R"({"tx_response":{"txhash":")" + kH() + R"(","code":4294967301}})"),
       {},
       true,
       result(5, ""),
       0},
      {"a code beyond 64 bits keeps its low bits",
       Step::json(200, R"({"tx_response":{"txhash":")" + kH() + R"(","code":18446744073709551621}})"),
       {},
       true,
       result(5, ""),
       0},
      {"a code of any length keeps its low bits",
       Step::json(200, R"({"tx_response":{"txhash":")" + kH() + R"(","code":1)" + std::string(304, '0') + R"(00005}})"),
       {},
       true,
       result(5, ""),
       0},
      {"a delivery code beyond 64 bits keeps its low bits",
       Step::json(200, accepted(kH())),
       {Step::json(200, R"({"tx_response":{"txhash":")" + kH() + R"(","code":36893488147419103243}})")},
       true,
       result(11, ""),
       1},
      {"a refusal with a message",
       Step::json(400, R"({"code":3,"message":"tx parse error"})"),
       {},
       false,
       "tx parse error",
       0},
      {"a null tx_response with a message",
       Step::json(200, R"({"tx_response":null,"message":"mempool is full"})"),
       {},
       false,
       "mempool is full",
       0},
      {"a null tx_response",
       Step::json(200, R"({"tx_response":null})"),
       {},
       false,
       "broadcast rejected by the node",
       0},
      {"a refusal whose message is not text",
       Step::json(503, R"({"message":7})"),
       {},
       false,
       "broadcast rejected by the node",
       0},
      {"a refusal with an empty message",
       Step::json(400, R"({"code":3,"message":""})"),
       {},
       false,
       "broadcast rejected by the node",
       0},
      {"an html error page", Step::text(502, html), {}, false, "bad response: ", 0},
      {"no reply at all", Step::close(), {}, false, "broadcast failed: ", 0},
  };
  // Each case gets a world of its own, so the request counts below start from zero.
  for (const auto& k : cases) {
    ChainWorld c;
    c.node.on("POST", kTxsPath, {k.post});
    // Cases without polls leave the path without a reply; the count below still notices a poll
    // that should not have been sent.
    if (!k.polls.empty()) c.node.on("GET", kTxsPath + "/" + kH(), k.polls);
    const Answer a = c.w.call("sign_and_broadcast", {{"req", sign_req()}});
    EXPECT_EQ(a.ok, k.ok) << k.name << ": " << a.payload;
    // What follows the colon depends on the parser or the client, so it is required to be there
    // but not compared.
    if (k.answer.ends_with(": ")) {
      EXPECT_TRUE(a.payload.starts_with(k.answer) && a.payload.size() > k.answer.size()) << k.name << ": " << a.payload;
    } else {
      EXPECT_EQ(a.payload, k.answer) << k.name;
    }
    EXPECT_EQ(c.node.requests_to(kTxsPath + "/" + kH()).size(), k.gets) << k.name;
    EXPECT_EQ(c.node.requests_to(kTxsPath).size(), 1u) << k.name << ": the POST is never retried";
  }
}

TEST(SignAndBroadcast, endpoints_outside_the_stack_are_refused_after_signing_and_the_session) {
  // Near misses of an accepted base, each refused by itself: plain http, an IP address, a host
  // with extra letters in front, a trailing dot, a name continued by further labels, another
  // scheme, a text that is no URL, and an empty one.
  for (const std::string& rest : std::vector<std::string>{
           "http://" + kNodeHost, "https://127.0.0.1", "https://evilmorv.example", "https://" + kNodeHost + ".",
           "https://morv.example.evil.example", "ftp://" + kNodeHost, "not a url", ""}) {
    ChainWorld c;
    const Answer a = c.w.call("sign_and_broadcast", {{"req", sign_req(send_intent(), rest)}});
    EXPECT_EQ(a.payload, "refusing to broadcast to a non-stack endpoint") << rest;
    // Neither a broadcast nor a poll went out, although the transaction had been signed by then.
    EXPECT_TRUE(c.node.requests().empty()) << rest;
    // The count pins the order of steps: with the endpoint tested ahead of the session request it
    // would be 0.
    EXPECT_EQ(c.session.requests_to(kSessionPath).size(), 1u) << rest << ": the session comes first";
  }
  // The same for an RPC endpoint, which is then the only one tested.
  ChainWorld c;
  // The request keeps its good default rest, so the refusal can come only from the rpc value.
  const Answer a = c.w.call("sign_and_broadcast", {{"req", with(sign_req(), "rpc", "http://" + kRpcHost)}});
  EXPECT_EQ(a.payload, "refusing to broadcast to a non-stack endpoint");
  EXPECT_TRUE(c.node.requests().empty());
}

TEST(SignAndBroadcast, a_base_with_a_port_a_path_and_trailing_slashes_gets_the_path_appended) {
  ChainWorld c;
  // Code 4 ends the command at check time, so no reply for a poll has to be set up. The hash has
  // to be kH() all the same, because a refusal under another hash is an error.
  c.node.on("POST", "/api" + kTxsPath, {Step::json(200, accepted(kH(), 4))});
  std::string host = kNodeHost;
  for (char& ch : host) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Scheme and host in upper case: the parsed form passes.
  const std::string rest = "HTTPS://" + host + ":8443/api///";
  // The three trailing slashes are dropped before the path is added: "/api///" ends up as "/api"
  // followed by kTxsPath, with a single slash between them.
  const Answer a = c.w.call("sign_and_broadcast", {{"req", sign_req(send_intent(), rest)}});
  ASSERT_TRUE(a.ok) << a.payload << " " << rest;
  EXPECT_EQ(Json::parse(a.payload)["code"], 4);
  ASSERT_EQ(c.node.requests().size(), 1u);
  EXPECT_EQ(c.node.requests()[0].target, "/api" + kTxsPath);
}

TEST(SignAndBroadcast, without_a_session_token_no_key_header_is_sent_and_an_empty_token_is_still_sent) {
  {
    ChainWorld c;
    // A session service that refuses does not stop the broadcast; the request goes out without the
    // header.
    c.session.on("POST", kSessionPath, {Step::json(401, R"({"error":"denied"})")});
    c.node.on("POST", kTxsPath, {Step::json(200, accepted(kH(), 5))});
    ASSERT_TRUE(c.w.call("sign_and_broadcast", {{"req", sign_req()}}).ok);
    ASSERT_EQ(c.node.requests().size(), 1u);
    EXPECT_FALSE(c.node.requests()[0].header("X-API-Key"));
  }
  {
    ChainWorld c;
    // An empty token is still a token. Treating it like a missing one would drop the header, which
    // the first block expects only when the session gave none.
    c.session.on("POST", kSessionPath, {Step::json(200, R"({"token":""})")});
    c.node.on("POST", kTxsPath, {Step::json(200, accepted(kH(), 5))});
    ASSERT_TRUE(c.w.call("sign_and_broadcast", {{"req", sign_req()}}).ok);
    ASSERT_EQ(c.node.requests().size(), 1u);
    // The header has to be present with an empty value; a missing one does not equal the empty
    // text.
    EXPECT_EQ(c.node.requests()[0].header("X-API-Key"), "");
  }
}

TEST(SignAndBroadcast, rpc_answers_of_the_node) {
  // The same answer record as on the REST path, so callers need not know which way a transaction
  // went.
  auto result = [](int code, const std::string& log) {
    return R"({"txhash":")" + kH() + R"(","code":)" + std::to_string(code) + R"(,"raw_log":")" + log +
           R"(","pending":false})";
  };
  // This path is stricter about the code than the REST one: a text or a negative number is a
  // malformed reply, not 0. Large codes are cut alike: 18446744073709551625 is 2^64 + 9 and gives
  // 9. An "error" key means refusal even when it is null and a result stands beside it. Its text
  // is the data if that is not empty, else the message, else the fixed sentence.
  const struct {
    std::string name;
    Step post;
    // In the first case eight replies are passed over and the ninth counts, although it has status
    // 500 and a lower-case hash: on this path the body decides, where a REST poll with status 500
    // is skipped.
    std::vector<Step> polls;
    bool ok;
    std::string answer;
    std::size_t gets;
  } cases[] = {
      {"accepted, then found after replies that do not count",
       Step::json(200, rpc_reply({{"code", 0}, {"hash", kH()}, {"log", ""}})),
       {Step::json(200, R"({"jsonrpc":"2.0","id":-1,"error":{"code":-32603,"message":"tx not found"}})"),
        Step::json(200, R"({"jsonrpc":"2.0","id":-1,"result":null})"), Step::text(500, "oops"),
        Step::json(200, rpc_reply({{"hash", kH()}})),
        Step::json(200, rpc_reply({{"hash", std::string(64, 'B')}, {"tx_result", {{"code", 0}}}})),
        Step::json(200, rpc_reply({{"tx_result", {{"code", 0}}}})),
        Step::json(200, rpc_reply({{"hash", kH()}, {"tx_result", {{"code", "11"}}}})),
        Step::json(200, rpc_reply({{"hash", kH()}, {"tx_result", {{"code", -11}}}})),
        Step::json(500, rpc_reply({{"hash", lower(kH())}, {"tx_result", {{"code", 0}, {"log", "ok"}}}}))},
       true,
       result(0, "ok"),
       9},
      {"found with a delivery code",
       Step::json(200, rpc_reply({{"code", 0}, {"hash", lower(kH())}})),
       {Step::json(200, rpc_reply({{"hash", kH()}, {"tx_result", {{"code", 11}, {"log", "out of gas"}}}}))},
       true,
       result(11, "out of gas"),
       1},
      {"never found",
       Step::json(200, rpc_reply({{"code", 0}, {"hash", kH()}})),
       {Step::json(404, "{}")},
       true,
       R"({"txhash":")" + kH() + R"(","code":0,"raw_log":"accepted — pending block inclusion","pending":true})",
       10},
      {"accepted under another hash",
       Step::json(200, rpc_reply({{"code", 0}, {"hash", "ABCD"}})),
       {},
       false,
       "the node answered a different transaction hash",
       0},
      {"a check code beyond 64 bits keeps its low bits",
       Step::json(200, R"({"jsonrpc":"2.0","id":1,"result":{"code":18446744073709551625,"hash":")" + kH() + R"("}})"),
       {},
       true,
       result(9, ""),
       0},
      {"refused at check time without a hash",
       Step::json(200, rpc_reply({{"code", 7}, {"log", "out of gas"}})),
       {},
       true,
       result(7, "out of gas"),
       0},
      {"a null error",
       Step::json(200, R"({"jsonrpc":"2.0","id":1,"error":null,"result":{"code":0,"hash":"A"}})"),
       {},
       false,
       "broadcast rejected by the node",
       0},
      {"an error with data",
       Step::json(200, R"({"error":{"code":-32603,"message":"Internal error","data":"tx already exists in cache"}})"),
       {},
       false,
       "tx already exists in cache",
       0},
      {"an error with a message",
       Step::json(200, R"({"error":{"code":-32600,"message":"Invalid request"}})"),
       {},
       false,
       "Invalid request",
       0},
      {"an error with empty data",
       Step::json(200, R"({"error":{"code":-32600,"message":"Invalid request","data":""}})"),
       {},
       false,
       "Invalid request",
       0},
      {"an error with nothing to say",
       Step::json(200, R"({"error":{"code":-32600,"message":"","data":""}})"),
       {},
       false,
       "broadcast rejected by the node",
       0},
      {"no result",
       Step::json(200, R"({"jsonrpc":"2.0","id":1})"),
       {},
       false,
       "broadcast rejected by the node (no result)",
       0},
      {"a code in text",
       Step::json(200, rpc_reply({{"code", "0"}, {"hash", "A"}})),
       {},
       false,
       "malformed broadcast reply (no code)",
       0},
      {"a negative code",
       Step::json(200, rpc_reply({{"code", -1}, {"hash", "A"}})),
       {},
       false,
       "malformed broadcast reply (no code)",
       0},
      {"accepted without a hash",
       Step::json(200, rpc_reply({{"code", 0}, {"hash", ""}})),
       {},
       false,
       "malformed broadcast reply (accepted but no tx hash)",
       0},
      // The status is not looked at; the body is.
      {"a 500 with an answer",
       Step::json(500, rpc_reply({{"code", 9}, {"hash", kH()}, {"log", "nope"}})),
       {},
       true,
       result(9, "nope"),
       0},
      {"not json", Step::text(200, "<html>"), {}, false, "bad response: ", 0},
  };
  for (const auto& k : cases) {
    ChainWorld c;
    // The broadcast is matched by its JSON-RPC method, the polls below by their path.
    c.node.on_rpc("broadcast_tx_sync", {k.post});
    if (!k.polls.empty()) c.node.on("GET", "/rpc/tx", k.polls);
    // The base ends in a slash, yet the polls are expected at "/rpc/tx": it is trimmed before
    // "/tx" is added.
    const Answer a = c.w.call("sign_and_broadcast", {{"req", with(sign_req(), "rpc", kRpc + "/rpc/")}});
    EXPECT_EQ(a.ok, k.ok) << k.name << ": " << a.payload;
    if (k.answer.ends_with(": ")) {
      EXPECT_TRUE(a.payload.starts_with(k.answer)) << k.name << ": " << a.payload;
    } else {
      EXPECT_EQ(a.payload, k.answer) << k.name;
    }
    EXPECT_EQ(c.node.requests_to("/rpc/tx").size(), k.gets) << k.name;
  }
}

TEST(SignAndBroadcast, the_rpc_path_posts_json_rpc_to_the_base_and_polls_by_hash_without_the_token) {
  ChainWorld c;
  // The broadcast's log "[]" differs from the empty one expected in the answer, which belongs to
  // the poll that found the transaction and had no log.
  c.node.on_rpc("broadcast_tx_sync", {Step::rpc_result(R"({"code":0,"hash":")" + kH() + R"(","log":"[]"})")});
  c.node.on("GET", "/tx",
            {Step::json(200, "{}"), Step::json(200, rpc_reply({{"hash", kH()}, {"tx_result", {{"code", 0}}}}))});
  // An empty rest is not used on this path.
  const Answer a = c.w.call("sign_and_broadcast", {{"req", with(with(sign_req(), "rest", ""), "rpc", kRpc + "//")}});
  ASSERT_TRUE(a.ok) << a.payload;
  EXPECT_EQ(a.payload, R"({"txhash":")" + kH() + R"(","code":0,"raw_log":"","pending":false})");
  // All requests in order of arrival: the broadcast is at index 0 and the two polls follow.
  const auto reqs = c.node.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].method, "POST");
  // Both trailing slashes of the base are gone and the POST goes to the root path.
  EXPECT_EQ(reqs[0].target, "/");
  EXPECT_EQ(reqs[0].header("X-API-Key"), "tok-1");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  const auto body = Json::parse(reqs[0].body);
  const std::string tx_b64 = body["params"]["tx"].get<std::string>();
  // Rebuilt around the transaction text taken from the body, this fixes the order of the keys and
  // shows that nothing else is sent.
  EXPECT_EQ(reqs[0].body, R"({"id":1,"jsonrpc":"2.0","method":"broadcast_tx_sync","params":{"tx":")" + tx_b64 + "\"}}");
  // Decoded back to raw bytes, the transaction can be read by the same decoder as on the REST
  // path.
  const auto raw = vault::encoding::base64_decode(tx_b64);
  ASSERT_TRUE(raw);
  const DecodedTx tx(std::string_view(reinterpret_cast<const char*>(raw->data()), raw->size()));
  EXPECT_EQ(DecodedSend(tx.messages.at(0).value).to, kTo);
  for (std::size_t i = 1; i < reqs.size(); ++i) {
    EXPECT_EQ(reqs[i].method, "GET");
    // The hash goes into the query with 0x in front, the form in which Tendermint RPC takes a hash
    // in a URI.
    EXPECT_EQ(reqs[i].target, "/tx?hash=0x" + kH());
    EXPECT_FALSE(reqs[i].header("X-API-Key"));
  }

  // An empty rpc takes the REST path.
  ChainWorld r;
  // Code 2 is a refusal at check time, so the command ends after this POST and needs no polls.
  r.node.on("POST", kTxsPath, {Step::json(200, accepted(kH(), 2))});
  ASSERT_TRUE(r.w.call("sign_and_broadcast", {{"req", with(sign_req(), "rpc", "")}}).ok);
  EXPECT_EQ(r.node.requests_to(kTxsPath).size(), 1u);
}

TEST(SignAndBroadcast, a_stalled_node_ends_as_a_failed_broadcast_and_a_stalled_poll_only_uses_a_poll) {
  // Only the request the node stalls has its deadline shortened.
  {
    ChainWorld c;
    c.node.on("POST", kTxsPath, {Step::stall()});
    // The predicate picks out the broadcast by its path. The session request keeps its full
    // deadline, so a slow machine cannot make the test fail at the wrong step.
    c.w.client().cap_deadlines(2000ms, [](const HttpRequest& r) { return r.url.path() == kTxsPath; });
    const Answer a = c.w.call("sign_and_broadcast", {{"req", sign_req()}});
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.payload.starts_with("broadcast failed: ")) << a.payload;
    // A closed connection gives the same "broadcast failed: " prefix; the client's last error
    // shows that this one was a time-out.
    EXPECT_EQ(c.w.client().errors().back(), HttpError::timeout);
  }
  {
    ChainWorld c;
    c.node.on_rpc("broadcast_tx_sync", {Step::stall()});
    // The JSON-RPC call goes to the bare base address, so it is recognised by the method name in
    // its body instead of by its path.
    c.w.client().cap_deadlines(
        2000ms, [](const HttpRequest& r) { return r.body.find("broadcast_tx_sync") != std::string::npos; });
    const Answer a = c.w.call("sign_and_broadcast", {{"req", with(sign_req(), "rpc", kRpc)}});
    EXPECT_TRUE(a.payload.starts_with("broadcast failed: ")) << a.payload;
    EXPECT_EQ(c.w.client().errors().back(), HttpError::timeout);
  }
  {
    ChainWorld c;
    c.node.on("POST", kTxsPath, {Step::json(200, accepted(kH()))});
    // The second reply is the one expected in the answer: a poll that times out is used up, but
    // the command goes on to the next.
    c.node.on("GET", kTxsPath + "/" + kH(), {Step::stall(), Step::json(200, accepted(kH(), 0, "in block"))});
    // The first poll stalls (long enough to reach the node on a loaded
    // machine); the second is answered in its own time.
    c.w.client().cap_deadlines(2000ms, [polls = 0](const HttpRequest& r) mutable {
      // The counter sits behind the &&, so it moves only for polls: the POST leaves it at 0, the
      // first poll sees 0 and is capped, and the second sees 1 and keeps its deadline.
      return r.url.path() == kTxsPath + "/" + kH() && polls++ == 0;
    });
    const Answer a = c.w.call("sign_and_broadcast", {{"req", sign_req()}});
    EXPECT_EQ(a.payload, R"({"txhash":")" + kH() + R"(","code":0,"raw_log":"in block","pending":false})");
    EXPECT_EQ(c.node.requests_to(kTxsPath + "/" + kH()).size(), 2u);
  }
}

TEST(SignAndBroadcast, a_poll_held_past_the_window_ends_the_polling_as_pending) {
  // Both ways of broadcasting must keep to the same window, so the scenario runs once over REST
  // and once over RPC.
  for (const bool rpc : {false, true}) {
    ChainWorld c;
    Json req = sign_req();
    if (rpc) {
      req = with(req, "rpc", kRpc);
      c.node.on_rpc("broadcast_tx_sync", {Step::rpc_result(R"({"code":0,"hash":")" + kH() + R"("})")});
      // The held reply stays back until open_gate, which leaves the first poll under way for as
      // long as the test needs.
      c.node.on("GET", "/tx", {Step::json(404, "{}").held()});
    } else {
      c.node.on("POST", kTxsPath, {Step::json(200, accepted(kH()))});
      c.node.on("GET", kTxsPath + "/" + kH(), {Step::json(404, "{}").held()});
    }
    // Started without waiting for the answer, because this thread still has to move the clock and
    // open the gate while the command runs.
    auto pending = c.w.start("sign_and_broadcast", {{"req", req}});
    // The clock must not move before the first poll has reached the node, or the window would pass
    // before there is a poll to hold.
    ASSERT_TRUE(c.node.wait_for_requests(2)) << rpc;  // the broadcast and the first poll
    // While the node holds the first poll, the whole window passes on the
    // state's clock: nothing is left for another poll.
    c.w.clock().advance(kInclusionPolls * kInclusionPause + node_request_limits().total);
    // Opened only after the clock has moved. In the other order the 404 could arrive with time
    // left, and a second poll would follow.
    c.node.open_gate();
    const Answer a = c.w.wait(pending);
    EXPECT_EQ(a.payload,
              R"({"txhash":")" + kH() + R"(","code":0,"raw_log":"accepted — pending block inclusion","pending":true})")
        << rpc;
    // Still the broadcast and one poll: the elapsed window ended the polling, not the limit on the
    // number of polls.
    EXPECT_EQ(c.node.requests().size(), 2u) << rpc;
  }
}

// A node that lets every poll run into its deadline: the client takes the
// whole deadline of each request off the clock, as a real time-out would.
class StallingPolls final : public HttpClient {
 public:
  // The clock is held by reference and has to be the one passed to the broadcast function;
  // otherwise the time taken off here would not shorten the window measured there.
  StallingPolls(ManualClock& clock, std::string post_reply) : clock_(clock), post_reply_(std::move(post_reply)) {}
  // The POST is answered at once without touching the clock, so the time that passes in a test is
  // made up of pauses and poll deadlines alone.
  HttpResponse send(const HttpRequest& request) const override {
    HttpResponse r;
    if (request.method == HttpMethod::post) {
      r.status = 200;
      r.body = post_reply_;
      return r;
    }
    // Recorded before the clock moves, and read without a check: a poll has to carry a deadline.
    deadlines.push_back(*request.deadline);
    clock_.advance(*request.deadline);
    r.error = HttpError::timeout;
    r.error_text = "timed out";
    return r;
  }
  // Mutable because send is const in the interface; the test reads the list afterwards, one entry
  // per poll.
  mutable std::vector<std::chrono::milliseconds> deadlines;

 private:
  ManualClock& clock_;
  std::string post_reply_;
};

TEST(SignAndBroadcast, every_poll_gets_what_is_left_of_one_window) {
  // Any bytes will do, since the broadcast functions are called directly, without wallet or
  // signing. The reply just has to carry the hash of these bytes.
  const std::vector<std::uint8_t> tx = {0x0a, 0x01, 0x02};
  const std::string hash = cosmos_tx_hash(tx);
  // One pause per permitted poll plus one full request limit. All polls together share this time;
  // it is not granted to each of them anew.
  const auto window = kInclusionPolls * kInclusionPause + node_request_limits().total;
  for (const bool rpc : {false, true}) {
    ManualClock clock;
    // The POST reply names the transaction's own hash with code 0; another hash would end the call
    // as an error before the first poll.
    const StallingPolls http(clock, rpc ? rpc_reply({{"code", 0}, {"hash", hash}}) : accepted(hash));
    const auto start = clock.now();
    // No token is passed: both functions take an optional one, and the polls under test do not
    // carry it anyway.
    const auto result =
        rpc ? broadcast_via_rpc(http, clock, kRpc, tx, std::nullopt) : broadcast(http, clock, kRest, tx, std::nullopt);
    ASSERT_TRUE(result) << rpc;
    EXPECT_TRUE(result->pending) << rpc;
    EXPECT_EQ(result->txhash, hash) << rpc;
    // The first poll gets a full request bound, the next only the rest of the window.
    EXPECT_EQ(clock.now() - start, window) << rpc;
    // Two polls use up the window although more are permitted, because the second may run until
    // nothing is left.
    ASSERT_EQ(http.deadlines.size(), 2u) << rpc;
    EXPECT_EQ(http.deadlines[0], node_request_limits().total) << rpc;
    // A pause comes before each poll, so two pauses and the first full deadline are gone by now.
    // What is left is (kInclusionPolls - 2) * kInclusionPause, and adding it up gives exactly the
    // window checked above.
    EXPECT_EQ(http.deadlines[1], window - node_request_limits().total - 2 * kInclusionPause) << rpc;
  }
}

TEST(SignAndBroadcast, the_vault_is_free_while_the_node_holds_the_broadcast) {
  ChainWorld c;
  // Read before the broadcast starts, so the later answer of account_address has something to be
  // compared with.
  const std::string own = c.own();
  c.node.on("POST", kTxsPath, {Step::json(200, accepted(kH(), 6)).held()});
  auto broadcast = c.w.start("sign_and_broadcast", {{"req", sign_req()}});
  // From here on the command has signed and is waiting for the node, which is the moment the test
  // is about.
  ASSERT_TRUE(c.node.wait_for_requests(1));

  // A command that needs the vault answers while the broadcast waits.
  auto other = std::async(std::launch::async, [&] { return c.w.call("account_address", {{"prefix", "morv"}}); });
  // The wait is bounded: if the broadcast kept the vault, the other command would not answer
  // before the gate opens, and the test has to get that far.
  const bool answered = other.wait_for(CommandRunner::kAnswerLimit) == std::future_status::ready;
  // Opened before the assertion on purpose. A failed assertion leaves the test, and the destructor
  // of a std::async future waits for its task, which might itself be waiting for the broadcast.
  c.node.open_gate();
  ASSERT_TRUE(answered) << "account_address waited for the node";
  EXPECT_EQ(other.get().payload, "\"" + own + "\"");
  EXPECT_FALSE(broadcast->answered);

  const Answer a = c.w.wait(broadcast);
  // Code 6 from the held reply ends the command without polls, so the answer comes as soon as the
  // gate is open.
  EXPECT_EQ(a.payload, R"({"txhash":")" + kH() + R"(","code":6,"raw_log":"","pending":false})");
}

TEST(SignAndBroadcast, checks_come_in_order_and_stop_before_the_network) {
  ChainWorld c;
  c.node.on("POST", kTxsPath, {Step::json(200, accepted(kH(), 1))});
  // A malformed intent is an argument error: nothing runs, not even the idle lock.
  c.w.clock().advance(kIdleLimit);
  // The idle limit has passed by now, but it takes a command that really runs to notice it. This
  // one fails while its arguments are read, so the wallet stays unlocked.
  EXPECT_EQ(c.w.error("sign_and_broadcast", {{"req", with(sign_req(), "intent", 5)}}),
            "invalid args `req` for command `sign_and_broadcast`: invalid type: integer, expected internally "
            "tagged enum IntentPayload");
  EXPECT_EQ(c.w.error("simulate", {{"req", with(sim_req(), "intent", Json{{"kind", "send"}})}}),
            "invalid args `req` for command `simulate`: missing field `to`");
  EXPECT_TRUE(c.w.state().is_unlocked());
  // The epoch still being 0 shows that the wallet was not locked and unlocked again in between.
  EXPECT_EQ(c.w.state().lock_epoch(), 0u);
  // The next well-formed call finds the wallet expired.
  EXPECT_EQ(c.w.error("sign_and_broadcast", {{"req", with(sign_req(), "account_number", "x")}}), "vault is locked");
  // The call before this one also had a malformed account number, yet it answered "vault is
  // locked": the lock is checked ahead of the numbers, and running the command is what locked the
  // wallet.
  EXPECT_FALSE(c.w.state().is_unlocked());

  // Unlocked again, since the cases below have to get past the lock check.
  c.w.unlock_phrase(kAbandon);
  // The first case has two faults and shows that the intent is read before the account number; the
  // others have one each. Spaces are not trimmed from numbers, an empty fee amount is not taken as
  // 0, and 18446744073709551616 is 2^64, one more than a u64 holds. The last three parse and fail
  // later, at the address or while building the transaction.
  const struct {
    Json req;
    std::string answer;
  } cases[] = {
      {with(sign_req(send_intent("1e3")), "account_number", "x"), "invalid amount: 1e3"},  // the intent first
      {with(sign_req(), "account_number", "-5"), "invalid number: -5"},
      {with(sign_req(), "sequence", " 5"), "invalid number:  5"},
      {with(sign_req(), "fee_amount", ""), "invalid amount: "},
      {with(sign_req(), "gas_limit", "18446744073709551616"), "invalid number: 18446744073709551616"},
      {with(sign_req(), "prefix", "MORV"), "address encoding failed"},
      {with(sign_req(), "fee_denom", "u-morv"), "could not build or sign the transaction"},
      {with(sign_req(), "fee_granter", "morv1notbech32"), "could not build or sign the transaction"},
  };
  for (const auto& k : cases) EXPECT_EQ(c.w.error("sign_and_broadcast", {{"req", k.req}}), k.answer) << k.req.dump();
  EXPECT_TRUE(c.node.requests().empty());
  // The session service was not asked either: a token is fetched only after the transaction has
  // been built and signed.
  EXPECT_TRUE(c.session.requests().empty());
}

TEST(SignAndBroadcast, other_intents_and_the_fee_granter_reach_the_node_as_given) {
  ChainWorld c;
  // A refusal may come without a hash, so this reply fits any transaction. kH() would not do,
  // because these requests sign something other than sign_req().
  c.node.on("POST", kTxsPath, {Step::json(200, accepted("", 1))});
  const std::string validator = made_up_address("morvvaloper", 0x33);
  const std::string granter = made_up_address("morv", 0x44);
  // Array form, and a granter.
  Json req = with(sign_req(Json::array({"claim", Json::array({validator, validator})})), "fee_granter", granter);
  // The intent is given as an array, kind first and then its fields. The same validator is listed
  // twice to see whether repeats survive.
  ASSERT_TRUE(c.w.call("sign_and_broadcast", {{"req", req}}).ok);
  const DecodedTx tx = tx_of_rest_body(c.node.requests().at(0));
  // One message per listed validator, with repeats kept and not merged.
  ASSERT_EQ(tx.messages.size(), 2u);
  for (const auto& m : tx.messages) {
    EXPECT_EQ(m.type_url, "/cosmos.distribution.v1beta1.MsgWithdrawDelegatorReward");
    const ProtoMessage msg(m.value);
    // In this message field 1 is the delegator, which comes from the wallet, and field 2 is the
    // validator from the request.
    EXPECT_EQ(msg.bytes(1), c.own());
    EXPECT_EQ(msg.bytes(2), validator);
  }
  EXPECT_EQ(tx.granter, granter);
}

TEST(SignAndBroadcast, a_request_naming_another_signer_than_the_active_account_signs_nothing) {
  ChainWorld c;
  c.node.on("POST", kTxsPath, {Step::json(200, accepted("", 1))});
  const std::string first = c.own();
  // Unlocks the same phrase at another account, so both addresses belong to one wallet and differ
  // only by index.
  c.w.unlock_phrase(kAbandon, 1);  // the wallet switched to account 1 since the review
  const std::string second = c.own();
  // If the two were equal, the cases about a differing address would prove nothing.
  ASSERT_NE(first, second);
  const std::string changed = "the active account changed since the review — review again";
  // Each value that is given has to agree with the active account, and one that disagrees is
  // enough to refuse. With "one" the address matches, so the answer shows that the index is parsed
  // as a number and not just compared as text.
  const struct {
    std::optional<std::string> index, address;
    std::string answer;  // empty: signed and sent
  } cases[] = {
      {"0", first, changed},           // reviewed as account 0, account 1 now active
      {"1", first, changed},           // the index agrees, the address does not
      {"0", second, changed},          // the address agrees, the index does not
      {"0", std::nullopt, changed},    // the index alone
      {std::nullopt, first, changed},  // the address alone
      {"one", second, "invalid number: one"},
      {"1", second, ""},
      {"1", lower(second), ""},
      {std::nullopt, std::nullopt, ""},  // a caller that names no signer
  };
  for (const auto& k : cases) {
    Json req = sign_req();
    // A missing value leaves the key out of the request altogether instead of sending null.
    if (k.index) req["signer_index"] = *k.index;
    if (k.address) req["signer_address"] = *k.address;
    // All cases share one world, so each compares the number of POSTs with the one before its own
    // call.
    const std::size_t before = c.node.requests_to(kTxsPath).size();
    const Answer a = c.w.call("sign_and_broadcast", {{"req", req}});
    if (k.answer.empty()) {
      EXPECT_TRUE(a.ok) << req.dump() << " " << a.payload;
      ASSERT_EQ(c.node.requests_to(kTxsPath).size(), before + 1);
      // Reads the latest POST; its sender has to be the account active now, not the one the wallet
      // started with.
      EXPECT_EQ(DecodedSend(tx_of_rest_body(c.node.requests_to(kTxsPath).back()).messages.at(0).value).from, second);
    } else {
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.payload, k.answer) << req.dump();
      // A refused signer stops the command before the network, so the count does not move.
      EXPECT_EQ(c.node.requests_to(kTxsPath).size(), before) << req.dump();
    }
  }
}

// The array form holds the twelve fields of the record and no signer: a
// thirteenth element is refused before anything is signed.
TEST(SignAndBroadcast, an_array_request_longer_than_its_twelve_fields_signs_nothing) {
  ChainWorld c;
  c.node.on("POST", kTxsPath, {Step::json(200, accepted("", 1))});
  // Twelve values in the order of the record's fields, the optional last two as null.
  Json fields =
      Json::array({"morv", kRest, "morv-1", "7", "3", "umorv", "500", "200000", "m", send_intent(), nullptr, nullptr});
  Json longer = fields;
  // The extra element must not be dropped silently: a caller who adds one means something by it,
  // and the transaction would be signed without regard to it.
  longer.push_back("0");
  EXPECT_EQ(c.w.error("sign_and_broadcast", {{"req", longer}}),
            "invalid args `req` for command `sign_and_broadcast`: invalid length 13, expected fewer elements in array");
  EXPECT_TRUE(c.node.requests().empty());
  EXPECT_TRUE(c.session.requests().empty());
  // The same twelve values without the extra one go through, so the refusal above was due to the
  // length and nothing else.
  const Answer a = c.w.call("sign_and_broadcast", {{"req", fields}});
  ASSERT_TRUE(a.ok) << a.payload;
  ASSERT_EQ(c.node.requests_to(kTxsPath).size(), 1u);
}

// --- simulate ---

TEST(Simulate, the_node_gets_a_zero_fee_transaction_and_its_gas_figure_comes_back) {
  ChainWorld c;
  // The base in the request ends in "/api//", and this is the single path it has to lead to.
  c.node.on("POST", "/api/cosmos/tx/v1beta1/simulate",
            {Step::json(200, R"({"gas_info":{"gas_wanted":"0","gas_used":"81234"},"result":{}})")});
  const Answer a = c.w.call("simulate", {{"req", sim_req(send_intent(), kRest + "/api//")}});
  ASSERT_TRUE(a.ok) << a.payload;
  // The figure comes from gas_used; the gas_wanted next to it is not reported.
  EXPECT_EQ(a.payload, R"({"gas_used":"81234"})");

  const auto reqs = c.node.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/api/cosmos/tx/v1beta1/simulate");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(reqs[0].header("X-API-Key"));
  const auto body = Json::parse(reqs[0].body);
  // One key only: unlike a broadcast, a simulation sends no mode.
  ASSERT_EQ(body.size(), 1u);
  const DecodedTx tx = tx_of_rest_body(reqs[0]);
  // The fee is one coin with amount 0 in the request's denom, not an empty list.
  EXPECT_EQ(tx.fee, (std::vector<Coin>{{"umorv", "0"}}));
  EXPECT_EQ(tx.gas_limit, 0u);
  EXPECT_EQ(tx.memo, "");
  EXPECT_EQ(DecodedSend(tx.messages.at(0).value).to, kTo);
  // A simulated transaction carries a real signature over the same chain id and account number as
  // one to be broadcast.
  EXPECT_TRUE(secp256k1_verifies(tx.pubkey, tx.sign_doc("morv-1", 7), tx.signature));
  // Simulation needs no session.
  EXPECT_TRUE(c.session.requests().empty());
}

TEST(Simulate, answers_of_the_node) {
  // The figure is kept as text, so 2^64 and a number of 310 digits come back digit for digit.
  // Plain digits without sign, fraction or exponent are accepted as a number, while a text is
  // passed on unread, even "12x". A refusal gives the node's message, or a fixed sentence if that
  // is missing or empty.
  const struct {
    std::string name;
    Step reply;
    bool ok;
    std::string answer;
  } cases[] = {
      {"a number", Step::json(200, R"({"gas_info":{"gas_used":67890}})"), true, R"({"gas_used":"67890"})"},
      {"a number beyond 64 bits, exactly", Step::json(200, R"({"gas_info":{"gas_used":18446744073709551616}})"), true,
       R"({"gas_used":"18446744073709551616"})"},
      {"a negative number beyond 64 bits", Step::json(200, R"({"gas_info":{"gas_used":-18446744073709551616}})"), false,
       "no gas_used in simulate response"},
      {"an exponent form", Step::json(200, R"({"gas_info":{"gas_used":1e3}})"), false,
       "no gas_used in simulate response"},
      {"text is taken as it is", Step::json(200, R"({"gas_info":{"gas_used":"12x"}})"), true, R"({"gas_used":"12x"})"},
      {"no gas_used", Step::json(200, R"({"gas_info":{}})"), false, "no gas_used in simulate response"},
      {"no gas_info", Step::json(200, R"({})"), false, "no gas_used in simulate response"},
      {"a negative figure", Step::json(200, R"({"gas_info":{"gas_used":-1}})"), false,
       "no gas_used in simulate response"},
      {"a fraction", Step::json(200, R"({"gas_info":{"gas_used":1.5}})"), false, "no gas_used in simulate response"},
      {"a refusal with a message", Step::json(400, R"({"code":11,"message":"out of gas in location: ReadFlat"})"),
       false, "out of gas in location: ReadFlat"},
      {"a refusal without one", Step::json(500, R"({"code":2})"), false, "rejected by the node"},
      {"a refusal with an empty one", Step::json(400, R"({"code":2,"message":""})"), false, "rejected by the node"},
      {"a figure of any length, exactly", Step::json(200, R"({"gas_info":{"gas_used":)" + std::string(310, '7') + "}}"),
       true, R"({"gas_used":")" + std::string(310, '7') + R"("})"},
      {"an html refusal", Step::text(400, "<html></html>"), false, "bad response: "},
      {"no reply", Step::close(), false, "request failed: "},
  };
  for (const auto& k : cases) {
    ChainWorld c;
    c.node.on("POST", "/cosmos/tx/v1beta1/simulate", {k.reply});
    const Answer a = c.w.call("simulate", {{"req", sim_req()}});
    EXPECT_EQ(a.ok, k.ok) << k.name << ": " << a.payload;
    // As in the broadcast cases, only the start is compared where the rest comes from the parser
    // or the client.
    if (k.answer.ends_with(": ")) {
      EXPECT_TRUE(a.payload.starts_with(k.answer)) << k.name << ": " << a.payload;
    } else {
      EXPECT_EQ(a.payload, k.answer) << k.name;
    }
  }
  ChainWorld c;
  c.node.on("POST", "/cosmos/tx/v1beta1/simulate", {Step::stall()});
  // Stands outside the table because it needs a shortened deadline, which is set on the client and
  // not in the node's reply.
  c.w.client().cap_deadlines(2000ms,
                             [](const HttpRequest& r) { return r.url.path() == "/cosmos/tx/v1beta1/simulate"; });
  EXPECT_TRUE(c.w.error("simulate", {{"req", sim_req()}}).starts_with("request failed: "));
  EXPECT_EQ(c.w.client().errors().back(), HttpError::timeout);
}

TEST(Simulate, the_endpoint_is_tested_before_the_vault_and_numbers_before_the_network) {
  ChainWorld c;
  // Locked first, so that each answer below shows which check came earlier: a bad endpoint must be
  // named even though the vault could not sign.
  EXPECT_EQ(c.w.value("vault_lock"), nullptr);
  for (const std::string& rest :
       std::vector<std::string>{"http://" + kNodeHost, "https://node.example.com", "https://10.0.0.1"})
    EXPECT_EQ(c.w.error("simulate", {{"req", sim_req(send_intent(), rest)}}),
              "refusing to simulate against a non-stack endpoint")
        << rest;
  // With a good endpoint the same locked vault is what stops the command.
  EXPECT_EQ(c.w.error("simulate", {{"req", sim_req()}}), "vault is locked");
  c.w.unlock_phrase(kAbandon);
  // Now unlocked, the command gets as far as the numbers; the account number and the intent's
  // amount are each refused with the text as given.
  EXPECT_EQ(c.w.error("simulate", {{"req", with(sim_req(), "account_number", "1a")}}), "invalid number: 1a");
  EXPECT_EQ(c.w.error("simulate", {{"req", sim_req(send_intent("-1"))}}), "invalid amount: -1");
  EXPECT_TRUE(c.node.requests().empty());
}

TEST(CosmosCommands, a_device_whose_identity_is_uncertain_signs_nothing) {
  TempRoot root;
  MockService node({kNodeHost});
  // No session service is set up: the commands are refused before they would ask for a token.
  CommandRunner w(root.data(), {&node});
  // Imported and unlocked under the first machine identity, so the wallet is usable until the
  // identity changes below.
  ASSERT_EQ(w.value("vault_import", {{"mnemonic", kAbandon}, {"password", "pw"}}), nullptr);
  ASSERT_EQ(w.value("vault_unlock", {{"password", "pw"}}), nullptr);
  // The identity changes while the wallet is unlocked. Being unlocked is therefore not enough; the
  // refusals below have to come from a check on the device.
  root.set_machine("ffffffffffffffffffffffffffffffff\n");
  EXPECT_EQ(w.error("sign_and_broadcast", {{"req", sign_req()}}),
            "signing is disabled on this device — machine identity is uncertain (view-only). Re-import from your "
            "recovery phrase to sign here.");
  // Even before the endpoint test.
  EXPECT_EQ(w.error("simulate", {{"req", sim_req(send_intent(), "http://x")}}),
            "view-only on this device — machine identity is uncertain");
  // An empty list of legs is enough, because the device is checked before there is any leg to work
  // on. The text is shorter here, without the advice to import again.
  EXPECT_EQ(w.error("emergency_sweep", {{"legs", Json::array()}}),
            "signing is disabled on this device — machine identity is uncertain (view-only).");
  EXPECT_TRUE(node.requests().empty());
}

}  // namespace
}  // namespace morv::test
