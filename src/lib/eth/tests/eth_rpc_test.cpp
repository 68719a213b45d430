// JSON-RPC access: the reply helpers, the allow-list of caller endpoints, the
// endpoint settings, and eth_rpc's endpoint list and failover against
// loopback nodes.
#include <gtest/gtest.h>

#include <set>

#include "eth_test_support.h"
#include "support/env_guard.h"

namespace morv::test {
namespace {

using Json = nlohmann::json;
namespace enc = vault::encoding;

// Puts a refusal in angle brackets, so one string column can hold either outcome: 0xff shows as
// "255", a failure as "<bad hex number>".
std::string show(const Result<u128>& r) { return r ? enc::decimal(*r) : "<" + r.error() + ">"; }

TEST(EthRpcHelpers, hex_to_u128_reads_quantities_up_to_128_bits) {
  // The prefix is optional but only in lower case, and no digits at all reads as zero. A single
  // plus sign is accepted after the prefix when digits follow it. The limit is on the value, not
  // the digit count: 41 digits that are zeros and a final 1 read as 1, while a 1 followed by 32
  // zeros is 2^128, one past the largest u128, and is refused.
  const std::pair<std::string, std::string> cases[] = {
      {"0x", "0"},
      {"", "0"},
      {"0x0", "0"},
      {"0xff", "255"},
      {"ff", "255"},
      {"0xFF", "255"},
      {"0x+ff", "255"},
      {"0x" + std::string(40, '0') + "1", "1"},
      {"0x" + std::string(32, 'f'), "340282366920938463463374607431768211455"},
      {"0x1" + std::string(32, '0'), "<bad hex number>"},
      {"0XFF", "<bad hex number>"},
      {"0x-1", "<bad hex number>"},
      {"-1", "<bad hex number>"},
      {"+", "<bad hex number>"},
      {"0x+", "<bad hex number>"},
      {" 0x1", "<bad hex number>"},
      {"0x1 ", "<bad hex number>"},
      {"0xg", "<bad hex number>"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(show(hex_to_u128(text)), want) << text;
}

TEST(EthRpcHelpers, parse_eth_addr20_takes_20_bytes_of_hex_in_either_case) {
  const std::string mixed(kPhraseEth);
  // The expected errors fix the order of the checks: hex first, length second. 41 digits cannot
  // pair into bytes and fail as hex, while 42 digits decode to 21 bytes, 38 to 19 and an empty
  // text to none, and these fail on length. Blanks are not trimmed here.
  const std::pair<std::string, std::string> cases[] = {
      {mixed, std::string(kPhraseEthLower)},
      {mixed.substr(2), std::string(kPhraseEthLower)},
      {" " + mixed, "<invalid eth address hex>"},
      {mixed + " ", "<invalid eth address hex>"},
      {"0X" + mixed.substr(2), "<invalid eth address hex>"},
      {"0x", "<eth address must be 20 bytes>"},
      {"", "<eth address must be 20 bytes>"},
      {"0x" + std::string(41, 'a'), "<invalid eth address hex>"},
      {"0x" + std::string(42, 'a'), "<eth address must be 20 bytes>"},
      {"0x" + std::string(38, 'a'), "<eth address must be 20 bytes>"},
  };
  for (const auto& [text, want] : cases) {
    auto r = parse_eth_addr20(text);
    // Compared through eth_address_text, which writes lower case; that is why the mixed-case input
    // is expected back as kPhraseEthLower.
    EXPECT_EQ(r ? eth_address_text(*r) : "<" + r.error() + ">", want) << text;
  }
}

TEST(EthRpcHelpers, the_reply_is_unwrapped_into_its_result_or_the_nodes_message) {
  // The presence of an "error" member decides, even when it is null and a result stands beside it.
  // A null result is a success, distinct from a missing one; eth_getTransactionByHash answers null
  // for an unknown hash, so callers depend on the difference. A reply that is not an object counts
  // as having no result.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"result":"0x1"})", R"("0x1")"},
      {R"({"result":null})", "null"},
      {R"({"result":{"a":1}})", R"({"a":1})"},
      {R"({"error":{"code":-32000,"message":"nonce too low"}})", "<nonce too low>"},
      // An empty message says nothing: the refusal says what kind it is.
      {R"({"error":{"code":-32000,"message":""}})", "<eth rpc error>"},
      {R"({"error":{"code":-32000,"message":5}})", "<eth rpc error>"},
      {R"({"error":"boom"})", "<eth rpc error>"},
      {R"({"result":"0x1","error":null})", "<eth rpc error>"},
      {R"({"jsonrpc":"2.0","id":1})", "<no result in eth rpc response>"},
      {R"(["result"])", "<no result in eth rpc response>"},
      {R"("0x1")", "<no result in eth rpc response>"},
  };
  for (const auto& [reply, want] : cases) {
    auto r = eth_rpc_result(Json::parse(reply));
    // dump() writes the value back as JSON, so a string result keeps its quotes in the expected
    // text and a null result reads as null.
    EXPECT_EQ(r ? r->dump() : "<" + r.error() + ">", want) << reply;
  }
  // eth_result_str takes the whole reply, not the unwrapped result, so the node's own message must
  // come through it unchanged. An empty string is still a string and is accepted.
  const std::pair<std::string, std::string> strings[] = {
      {R"({"result":"0xabc"})", "0xabc"},
      {R"({"result":""})", ""},
      {R"({"result":1})", "<eth rpc result not a string>"},
      {R"({"result":null})", "<eth rpc result not a string>"},
      {R"({"result":["0x1"]})", "<eth rpc result not a string>"},
      {R"({"error":{"message":"execution reverted"}})", "<execution reverted>"},
  };
  for (const auto& [reply, want] : strings) {
    auto r = eth_result_str(Json::parse(reply));
    EXPECT_EQ(r ? *r : "<" + r.error() + ">", want) << reply;
  }
}

TEST(EthRpcHelpers, a_caller_endpoint_must_be_https_on_the_makers_domain_or_the_polygon_host) {
  // The domain must match at a label boundary: evilmorv.example ends in the same letters and is
  // refused, as is a host that merely begins with the domain. The Polygon host must match exactly,
  // so a subdomain of it fails. The backup host is refused here although eth_rpc reaches it on its
  // own. Scheme and host ignore case, and port, path, query and fragment play no part.
  const std::pair<std::string, bool> cases[] = {
      {"https://" + kPrimaryHost + "/", true},
      {"https://morv.example", true},
      {"https://a.b.morv.example:8545/path?q=1#f", true},
      {"HTTPS://ETH.MORV.EXAMPLE/", true},
      {"https://" + kPolygonHost + "/", true},
      {"http://" + kPrimaryHost + "/", false},
      {"http://" + kPolygonHost + "/", false},
      {"https://evilmorv.example/", false},
      {"https://morv.example.evil.test/", false},
      {"https://eth.morv.example.evil.test/", false},
      {"https://x." + kPolygonHost + "/", false},
      {"https://" + kBackupHost + "/", false},
      {"https://127.0.0.1/", false},
      {"ftp://" + kPrimaryHost + "/", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(eth_rpc_host_allowed(url), want) << url;
}

TEST(EthRpcSettings, the_environment_names_the_endpoints_when_it_holds_more_than_blanks) {
  struct Case {
    const char* value;  // null: unset
    // One value goes into both variables, so these two differ only where the built-in defaults are
    // expected.
    std::string primary, backup;
  };
  const std::string p = "https://" + kPrimaryHost + "/";
  const std::string b = "https://" + kBackupHost + "/";
  // Trimming covers Unicode white space as well as ASCII, and a value that is not UTF-8 is dropped
  // whole in favour of the default. Nothing checks for a URL at this stage: "anything at all"
  // comes back as written, and a request to such an endpoint fails later in eth_rpc.
  const Case cases[] = {
      {nullptr, p, b},
      {"", p, b},
      {" \t\n", p, b},
      {"\xE2\x80\x83", p, b},  // an em space only
      {"  http://127.0.0.1:8545/rpc \n", "http://127.0.0.1:8545/rpc", "http://127.0.0.1:8545/rpc"},
      {"\xE2\x80\x83https://node.test/\xE2\x80\x83", "https://node.test/", "https://node.test/"},
      {"https://node.test/\xFF", p, b},  // not UTF-8
      {"anything at all", "anything at all", "anything at all"},
  };
  for (const auto& c : cases) {
    EnvGuard env;
    env.set("WALLET_ETH_RPC_PRIMARY", c.value);
    env.set("WALLET_ETH_RPC_BACKUP", c.value);
    EXPECT_EQ(eth_rpc_primary(), c.primary) << (c.value ? c.value : "unset");
    EXPECT_EQ(eth_rpc_backup(), c.backup) << (c.value ? c.value : "unset");
  }
}

// A plain-HTTP or TLS server that answers every request with `reply` bytes.
struct RawServer {
  // The bytes go out exactly as given, so the caller must supply the status line, headers and a
  // matching Content-Length. With a host name the server speaks TLS under a certificate from
  // shared_ca for that host. The handler holds its own copy of the reply because it runs after the
  // constructor's argument is gone.
  explicit RawServer(std::string reply, std::optional<std::string> tls_host = std::nullopt)
      : server(tls_host ? std::make_unique<LoopbackServer>(
                              shared_ca().issue({*tls_host}),
                              [r = reply](const RecordedRequest&, ServerConnection& c) { c.write(r); })
                        : std::make_unique<LoopbackServer>(
                              [r = reply](const RecordedRequest&, ServerConnection& c) { c.write(r); })) {}
  std::unique_ptr<LoopbackServer> server;
};

// The three nodes eth_rpc may reach, and a client that reaches only them.
struct Nodes {
  MockEthNode primary{{kPrimaryHost}};
  MockEthNode backup{{kBackupHost}};
  MockEthNode polygon{{kPolygonHost}};
  // Must stay declared after the nodes: members are initialised in declaration order, and the
  // routes read the ports of servers that have to exist by then.
  LoopbackClient client{shared_ca(), LoopbackClient::Routes{{kPrimaryHost, primary.service().port()},
                                                            {kBackupHost, backup.service().port()},
                                                            {kPolygonHost, polygon.service().port()}}};
  // Each node gets its own chain id, so the answer to eth_chainId tells which one replied: 0x1 the
  // primary, 0x2 the backup, 0x89 (137) Polygon.
  Nodes() {
    primary.set_chain_id(1);
    backup.set_chain_id(2);
    polygon.set_chain_id(137);
  }
};

// Flattens two layers into one text: a failure of eth_rpc itself, then whatever eth_result_str
// finds in the reply. Both kinds of failure look alike in the expected column.
std::string outcome(const Result<Json>& r) {
  if (!r) return "<" + r.error() + ">";
  auto id = eth_result_str(*r);
  return id ? *id : "<" + id.error() + ">";
}

// A caller endpoint is used alone, with no failover. Otherwise a token gives the primary and then
// the backup, and no token gives the backup only.
TEST(EthRpc, the_endpoint_list_and_failover_follow_the_token_and_the_caller_endpoint) {
  const std::optional<vault::SecretBytes> none;
  struct Case {
    std::string name;
    bool token;
    std::optional<std::string> custom;
    // An empty step leaves that node answering with its chain id.
    std::optional<Step> primary, backup, polygon;
    std::string want;
    // Requests each node really received; a 1 beside a failure also shows that the endpoint was
    // not retried.
    std::size_t to_primary, to_backup, to_polygon;
    // For messages whose ending comes from the transport or the JSON parser; `want` then leaves
    // off the closing bracket.
    bool starts_with = false;
  };
  const std::string polygon = "https://" + kPolygonHost + "/";
  // When both endpoints fail, the error of the last one is reported: a stall followed by a 500
  // gives the 500. A JSON-RPC error is an answer, so "nonce too low" stops at the primary with
  // counts 1, 0, 0. Blanks around a caller endpoint are trimmed, but one made only of blanks still
  // counts as given and is refused before anything is sent.
  const Case cases[] = {
      {"both up, with a token", true, {}, {}, {}, {}, "0x1", 1, 0, 0},
      {"no token: the backup only", false, {}, {}, {}, {}, "0x2", 0, 1, 0},
      {"primary 503", true, {}, Step::json(503, "{}"), {}, {}, "0x2", 1, 1, 0},
      {"primary stalls, backup 500",
       true,
       {},
       Step::stall(),
       Step::json(500, "{}"),
       {},
       "<eth rpc returned 500 Internal Server Error>",
       1,
       1,
       0},
      {"primary answers a JSON-RPC error",
       true,
       {},
       Step::rpc_error(-32000, "nonce too low"),
       {},
       {},
       "<nonce too low>",
       1,
       0,
       0},
      {"primary malformed, backup closes",
       true,
       {},
       Step::json(200, "{\"result\":"),
       Step::close(),
       {},
       "<eth rpc request failed: ",
       1,
       1,
       0,
       true},
      {"primary closes, backup malformed",
       true,
       {},
       Step::close(),
       Step::text(200, "<html>"),
       {},
       "<bad eth rpc response: ",
       1,
       1,
       0,
       true},
      {"backup only, and it answers 429",
       false,
       {},
       {},
       Step::json(429, "{}"),
       {},
       "<eth rpc returned 429 Too Many Requests>",
       0,
       1,
       0},
      {"a polygon endpoint", true, polygon, {}, {}, {}, "0x89", 0, 0, 1},
      {"a polygon endpoint in blanks", false, " \t" + polygon + "\n", {}, {}, {}, "0x89", 0, 0, 1},
      {"a polygon endpoint that fails",
       true,
       polygon,
       {},
       {},
       Step::json(502, "{}"),
       "<eth rpc returned 502 Bad Gateway>",
       0,
       0,
       1},
      {"plain http on an allowed host",
       true,
       "http://" + kPolygonHost + "/",
       {},
       {},
       {},
       "<refusing to reach a non-allowlisted ETH/EVM RPC host>",
       0,
       0,
       0},
      {"the backup named by the page",
       true,
       "https://" + kBackupHost + "/",
       {},
       {},
       {},
       "<refusing to reach a non-allowlisted ETH/EVM RPC host>",
       0,
       0,
       0},
      {"blank custom endpoint given to eth_rpc",
       true,
       std::string(" "),
       {},
       {},
       {},
       "<refusing to reach a non-allowlisted ETH/EVM RPC host>",
       0,
       0,
       0},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so request counts start at zero and no scripted answer carries
    // over.
    Nodes n;
    if (c.primary) n.primary.answer_all(*c.primary);
    if (c.backup) n.backup.answer_all(*c.backup);
    if (c.polygon) n.polygon.answer_all(*c.polygon);
    // A node that stalls gives up early; the others keep the whole deadline.
    std::set<std::string> stalled;
    // `step` points at the case's optional: *step asks whether a step was set, and (*step)->kind
    // reads it.
    for (const auto& [step, host] :
         {std::pair{&c.primary, kPrimaryHost}, {&c.backup, kBackupHost}, {&c.polygon, kPolygonHost}})
      if (*step && (*step)->kind == Step::Kind::stall) stalled.insert(host);
    // The set is captured by copy because `n` outlives it: locals are destroyed in reverse order.
    n.client.cap_deadlines(std::chrono::milliseconds(2000),
                           [stalled](const HttpRequest& r) { return stalled.contains(r.url.host()); });
    std::optional<vault::SecretBytes> token;
    if (c.token) token = vault::SecretBytes::from_text("tok-123");
    const auto r = eth_rpc(&n.client, "eth_chainId", Json::array(), c.custom, token);
    if (c.starts_with) {
      EXPECT_TRUE(outcome(r).starts_with(c.want)) << c.name << ": " << outcome(r);
    } else {
      EXPECT_EQ(outcome(r), c.want) << c.name;
    }
    EXPECT_EQ(n.primary.requests().size(), c.to_primary) << c.name;
    EXPECT_EQ(n.backup.requests().size(), c.to_backup) << c.name;
    EXPECT_EQ(n.polygon.requests().size(), c.to_polygon) << c.name;
    // These loops check nothing when a node got no request, so they rely on the counts above. The
    // key belongs to the primary alone; the backup must not see it even when a token is held.
    for (const auto& req : n.primary.requests()) EXPECT_EQ(req.header("X-API-Key"), "tok-123") << c.name;
    for (const auto& req : n.backup.requests()) EXPECT_EQ(req.header("X-API-Key"), std::nullopt) << c.name;
    for (const auto& req : n.polygon.requests()) EXPECT_EQ(req.header("X-API-Key"), std::nullopt) << c.name;
  }
}

TEST(EthRpc, the_request_is_one_compact_json_rpc_call) {
  Nodes n;
  const Json params = Json::array({"0xabc", "pending"});
  // Without a token the call goes straight to the backup, which is why that node's record is read
  // below.
  ASSERT_TRUE(eth_rpc(&n.client, "eth_getBalance", params, std::nullopt, std::nullopt));
  // Fatal on failure, since the next line indexes the first request.
  ASSERT_EQ(n.backup.requests().size(), 1u);
  const RecordedRequest r = n.backup.requests()[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/");
  // The JSON library keeps object keys sorted, which gives id, jsonrpc, method, params. Comparing
  // the whole body also catches an added member or stray white space.
  EXPECT_EQ(r.body, R"({"id":1,"jsonrpc":"2.0","method":"eth_getBalance","params":["0xabc","pending"]})");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
}

TEST(EthRpc, the_status_text_comes_from_the_table_not_from_the_server) {
  // Placed on the backup host because a call without a token asks only that one.
  RawServer odd("HTTP/1.1 503 Come Back Never\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", kBackupHost);
  LoopbackClient client(shared_ca(), LoopbackClient::Routes{{kBackupHost, odd.server->port()}});
  const auto r = eth_rpc(&client, "eth_chainId", Json::array(), std::nullopt, std::nullopt);
  EXPECT_EQ(outcome(r), "<eth rpc returned 503 Service Unavailable>");
}

TEST(EthRpc, an_endpoint_from_the_environment_gets_the_token_over_https_or_loopback_http_only) {
  const std::string body = R"({"jsonrpc":"2.0","id":1,"result":"0x7"})";
  const std::string reply =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n" + body;
  RawServer plain(reply);
  Nodes n;
  MockEthNode other({"other.node.test"});
  other.set_chain_id(9);
  // The client inside Nodes has no route to other.node.test, so this test builds its own.
  LoopbackClient client(shared_ca(), LoopbackClient::Routes{{kPrimaryHost, n.primary.service().port()},
                                                            {kBackupHost, n.backup.service().port()},
                                                            {"other.node.test", other.service().port()}});
  const std::optional<vault::SecretBytes> token = vault::SecretBytes::from_text("tok-9");

  {  // loopback http: sent, with the token
    EnvGuard env;
    env.set("WALLET_ETH_RPC_PRIMARY", ("http://127.0.0.1:" + std::to_string(plain.server->port()) + "/").c_str());
    EXPECT_EQ(outcome(eth_rpc(&client, "eth_chainId", Json::array(), std::nullopt, token)), "0x7");
    ASSERT_EQ(plain.server->requests().size(), 1u);
    EXPECT_EQ(plain.server->requests()[0].header("X-API-Key"), "tok-9");
  }
  {  // plain http elsewhere: never sent, so the token never leaves; the backup answers
    EnvGuard env;
    env.set("WALLET_ETH_RPC_PRIMARY", ("http://" + kPrimaryHost + "/").c_str());
    EXPECT_EQ(outcome(eth_rpc(&client, "eth_chainId", Json::array(), std::nullopt, token)), "0x2");
    EXPECT_TRUE(n.primary.requests().empty());
    // The nodes are shared by all the blocks, so a count of one also shows that the loopback call
    // above did not fall through to the backup.
    ASSERT_EQ(n.backup.requests().size(), 1u);
    EXPECT_EQ(n.backup.requests()[0].header("X-API-Key"), std::nullopt);
  }
  {  // any https host set by the environment: no allow-list, the token goes
    EnvGuard env;
    env.set("WALLET_ETH_RPC_PRIMARY", "https://other.node.test/rpc");
    EXPECT_EQ(outcome(eth_rpc(&client, "eth_chainId", Json::array(), std::nullopt, token)), "0x9");
    ASSERT_EQ(other.requests().size(), 1u);
    // The path of the configured URL is kept, not replaced by the root.
    EXPECT_EQ(other.requests()[0].target, "/rpc");
    EXPECT_EQ(other.requests()[0].header("X-API-Key"), "tok-9");
  }
  {  // a primary that is not a URL counts as a failed request; the backup answers
    EnvGuard env;
    env.set("WALLET_ETH_RPC_PRIMARY", "eth node");
    // The backup is made unusable too; otherwise it would answer and hide how the bad primary was
    // treated.
    env.set("WALLET_ETH_RPC_BACKUP", "also not a url");
    const auto r = eth_rpc(&client, "eth_chainId", Json::array(), std::nullopt, token);
    EXPECT_TRUE(outcome(r).starts_with("<eth rpc request failed: ")) << outcome(r);
  }
}

TEST(EthRpc, without_a_client_nothing_is_sent) {
  // A null client is reported as an ordinary error, so a caller without one gets a refusal to
  // handle.
  EXPECT_EQ(outcome(eth_rpc(nullptr, "eth_chainId", Json::array(), std::nullopt, std::nullopt)),
            "<eth rpc client: no HTTP client>");
}

}  // namespace
}  // namespace morv::test
