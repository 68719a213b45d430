// The session token against a mock session service on loopback: the signed
// login, the cache with its expiry and its negative entries on the manual
// clock, the lock-epoch rule, and the choice of the service's URL.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "cosmos_test_support.h"
#include "lib/core/session.h"
#include "vault/keys.h"

namespace morv::test {
namespace {

using namespace std::chrono_literals;

// A test builds one of these per scenario, so each starts with an empty cache and a request count
// of zero. Member order matters: `w` needs `root` to exist, and `http` asks `service` for its port
// to route the session host to it.
struct SessionWorld {
  TempRoot root;
  MockService service{{kSessionHost}};
  CommandRunner w{root.data()};
  LoopbackClient http{shared_ca(), {{kSessionHost, service.port()}}};

  // Signing needs an unlocked vault, so a test about the locked state has to lock it again itself.
  SessionWorld() { w.unlock_phrase(kAbandon); }
  // Copies the token out of its holder into a plain string, so that a test can compare it with a
  // literal; every kind of failure becomes nullopt.
  std::optional<std::string> fetch(std::chrono::milliseconds deadline = 12s) {
    auto token = ensure_eth_session(w.state(), http, deadline);
    if (!token) return std::nullopt;
    return std::string(token->view());
  }
  // Counts what reached the service. A call answered from the cache shows as a count that did not
  // move.
  std::size_t logins() const { return service.requests_to(kSessionPath).size(); }
  // The cached entry: (token or "<none>", expiry), or nothing.
  std::optional<std::pair<std::string, std::uint64_t>> cached() {
    return w.state().with_eth_session(
        [](std::optional<EthSession>& s) -> std::optional<std::pair<std::string, std::uint64_t>> {
          if (!s) return std::nullopt;
          return std::make_pair(s->token ? std::string(s->token->view()) : "<none>", s->expiry);
        });
  }
  std::uint64_t now() { return w.clock().unix_seconds(); }
};

// Bad base64 gives a marker text instead of an exception, so the comparison that uses it fails and
// the test reports it.
std::string b64_decoded(const Json& j) {
  const auto bytes = vault::encoding::base64_decode(j.get<std::string>());
  if (!bytes) return "<not base64>";
  return std::string(bytes->begin(), bytes->end());
}

TEST(EthSession, the_login_is_signed_by_the_active_account_and_the_token_cached) {
  SessionWorld s;
  // Unlocks again over the constructor's unlock. The address must be asked for after this line, or
  // it could belong to another account than the one that signs.
  s.w.unlock_phrase(kAbandon, 2);
  // The expiry comes as a string with a plus sign. 1700007200 less the 60-second margin gives the
  // 1700007140 expected in the cache below.
  s.service.on("POST", kSessionPath, {Step::json(200, R"({"token":"tok-A","expires_unix":"+1700007200"})")});
  const std::string address = s.w.value("account_address", {{"prefix", "morv"}}).get<std::string>();
  // The clock goes from 1700000000 to 1700000001.5: issued_unix drops the fraction and gives
  // 1700000001, while the nonce counts nanoseconds and keeps it, 1700000001500000000.
  s.w.clock().advance(1500ms);  // a nonce with a sub-second part

  EXPECT_EQ(s.fetch(), "tok-A");
  ASSERT_EQ(s.logins(), 1u);
  const RecordedRequest login = s.service.requests_to(kSessionPath)[0];
  EXPECT_EQ(login.method, "POST");
  EXPECT_EQ(login.header("Content-Type"), "application/json");
  EXPECT_FALSE(login.header("X-API-Key"));

  const Json body = Json::parse(login.body);
  std::vector<std::string> keys;
  for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
  // Comparing the whole list also catches an additional field, which lookups by name would miss.
  EXPECT_EQ(keys, (std::vector<std::string>{"address", "domain", "issued_unix", "nonce", "pubkey", "signature"}));
  EXPECT_EQ(body["address"], address);
  EXPECT_EQ(body["domain"], "umorv/eth-rpc-session/v1");
  EXPECT_TRUE(body["issued_unix"].is_number_unsigned());
  EXPECT_EQ(body["issued_unix"], 1'700'000'001u);
  EXPECT_EQ(body["nonce"], "1700000001500000000");
  EXPECT_EQ(login.body.find(' '), std::string::npos);  // compact

  // The signature is the account's, over the message the service rebuilds.
  const std::string pubkey = b64_decoded(body["pubkey"]);
  // The signed text is domain, address, issue time and nonce joined by '|', with the numbers in
  // plain decimal. A change of order or separator breaks the signature check.
  const std::string message = "umorv/eth-rpc-session/v1|" + address + "|1700000001|1700000001500000000";
  EXPECT_TRUE(secp256k1_verifies(pubkey, message, b64_decoded(body["signature"])));
  // The counter-check: one more byte must make verification fail, or the line above would prove
  // nothing.
  EXPECT_FALSE(secp256k1_verifies(pubkey, message + "x", b64_decoded(body["signature"])));
  vault::CompressedPublicKey key{};
  // Must come before the copy, which takes its length from `pubkey` and would run past `key` if
  // that were longer.
  ASSERT_EQ(pubkey.size(), key.size());
  std::copy(pubkey.begin(), pubkey.end(), reinterpret_cast<char*>(key.data()));
  // Deriving the address from the sent key ties the two together; the signature alone only shows
  // that the key's owner signed.
  EXPECT_EQ(*vault::address_from_id_bytes(vault::account_id_from_public_key(key), "morv"), address);

  // Cached until 60 seconds before its expiry: no second login meanwhile.
  EXPECT_EQ(s.cached(), std::make_pair(std::string("tok-A"), std::uint64_t{1'700'007'140}));
  // One second before the stored expiry the entry still serves; at the expiry itself, tested next,
  // it no longer does. The entry is good only while now < expiry.
  s.w.clock().set_unix_seconds(1'700'007'139);
  EXPECT_EQ(s.fetch(), "tok-A");
  EXPECT_EQ(s.logins(), 1u);
  s.w.clock().set_unix_seconds(1'700'007'140);
  EXPECT_EQ(s.fetch(), "tok-A");
  EXPECT_EQ(s.logins(), 2u);

  // Locking wipes it.
  EXPECT_EQ(s.w.value("vault_lock"), nullptr);
  // No entry at all is left, not even a negative one, so nothing delays a login after the next
  // unlock.
  EXPECT_FALSE(s.cached());
}

// The rule behind the table: take the reply's expiry, cap it at now + 86400, then subtract 60
// without going below 0. So 1700000600 is stored as 1700000540, and 59 as 0 instead of wrapping
// round. An expiry that is missing or unreadable counts as one hour, stored as now + 3540. A bare
// number beyond 64 bits is capped, but the same digits in a string count as unreadable.
TEST(EthSession, the_stored_expiry_follows_the_reply_within_a_day) {
  const std::uint64_t now = 1'700'000'000;
  const struct {
    std::string reply;
    std::uint64_t expiry;
  } cases[] = {
      {R"({"token":"t"})", now + 3600 - 60},
      {R"({"token":"t","expires_unix":1700000600})", now + 540},
      {R"({"token":"t","expires_unix":"1700000600"})", now + 540},
      {R"({"token":"t","expires_unix":"+1700000600"})", now + 540},
      {R"({"token":"t","expires_unix":99999999999})", now + 86400 - 60},
      {R"({"token":"t","expires_unix":"18446744073709551615"})", now + 86400 - 60},
      // A number beyond 64 bits is still a non-negative integer, far in the future.
      {R"({"token":"t","expires_unix":18446744073709551616})", now + 86400 - 60},
      {R"({"token":"t","expires_unix":340282366920938463463374607431768211456})", now + 86400 - 60},
      // Of any length, read from its digits rather than as a double.
      {R"({"token":"t","expires_unix":)" + std::string(310, '9') + "}", now + 86400 - 60},
      // A fraction or an exponent form is no integer, however large.
      {R"({"token":"t","expires_unix":18446744073709551616.5})", now + 3600 - 60},
      {R"({"token":"t","expires_unix":1e30})", now + 3600 - 60},
      {R"({"token":"t","expires_unix":1e3})", now + 3600 - 60},
      {R"({"token":"t","expires_unix":)" + std::string(310, '9') + ".5}", now + 3600 - 60},
      {R"({"token":"t","expires_unix":0})", 0},
      {R"({"token":"t","expires_unix":59})", 0},
      {R"({"token":"t","expires_unix":-5})", now + 3600 - 60},
      {R"({"token":"t","expires_unix":1.5})", now + 3600 - 60},
      {R"({"token":"t","expires_unix":"-1700000600"})", now + 3600 - 60},
      {R"({"token":"t","expires_unix":""})", now + 3600 - 60},
      {R"({"token":"t","expires_unix":"1.7e9"})", now + 3600 - 60},
      {R"({"token":"t","expires_unix":"18446744073709551616"})", now + 3600 - 60},
      {R"({"token":"t","expires_unix":null})", now + 3600 - 60},
      {R"({"token":"","extra":[1]})", now + 3600 - 60},
  };
  for (const auto& c : cases) {
    SessionWorld s;
    s.service.on("POST", kSessionPath, {Step::json(200, c.reply)});
    // Checks only that a token came back, not its text, because the last row has an empty token
    // and that is accepted too.
    EXPECT_TRUE(s.fetch()) << c.reply;
    ASSERT_TRUE(s.cached()) << c.reply;
    EXPECT_EQ(s.cached()->second, c.expiry) << c.reply;
  }
  // An expiry of 0 is already past: the next call logs in again.
  SessionWorld s;
  s.service.on("POST", kSessionPath, {Step::json(200, R"({"token":"t","expires_unix":0})")});
  s.fetch();
  s.fetch();
  EXPECT_EQ(s.logins(), 2u);
}

TEST(EthSession, a_failed_login_is_remembered_for_sixty_seconds) {
  // The 401 carries a well-formed token to show that the status decides before the body. The
  // others fail in turn on syntax, on the token's type, on its absence, on the outer type and on
  // the connection.
  const std::vector<Step> failures = {
      Step::json(401, R"({"token":"not for you"})"),
      Step::json(200, "not json"),
      Step::json(200, R"({"token":5})"),
      Step::json(200, R"({"tok":"x"})"),
      Step::json(200, R"(["token"])"),
      Step::close(),
  };
  for (std::size_t i = 0; i < failures.size(); ++i) {
    SessionWorld s;
    // The second step would succeed at once, so a nullopt within the minute can only come from the
    // remembered failure.
    s.service.on("POST", kSessionPath, {failures[i], Step::json(200, R"({"token":"later"})")});
    EXPECT_EQ(s.fetch(), std::nullopt) << i;
    EXPECT_EQ(s.cached(), std::make_pair(std::string("<none>"), s.now() + 60)) << i;
    s.w.clock().advance(59s);
    EXPECT_EQ(s.fetch(), std::nullopt) << i;
    EXPECT_EQ(s.logins(), 1u) << i;
    s.w.clock().advance(1s);
    EXPECT_EQ(s.fetch(), "later") << i;
    ASSERT_EQ(s.logins(), 2u) << i;
    // A fresh login: new time and nonce.
    const auto first = Json::parse(s.service.requests_to(kSessionPath)[0].body);
    const auto second = Json::parse(s.service.requests_to(kSessionPath)[1].body);
    // The first login ran at the start and the second after 59 + 1 seconds, so the issue times
    // differ by exactly 60.
    EXPECT_EQ(second["issued_unix"].get<std::uint64_t>(), first["issued_unix"].get<std::uint64_t>() + 60) << i;
    EXPECT_NE(second["nonce"], first["nonce"]) << i;
    EXPECT_NE(second["signature"], first["signature"]) << i;
  }
  // A service that never answers: the deadline ends the wait, and the absence is cached.
  SessionWorld s;
  s.service.on("POST", kSessionPath, {Step::stall()});
  // The short deadline spares the test the 12-second default. The wait passes in real time while
  // the manual clock stands still, so the expiry is still now + 60.
  EXPECT_EQ(s.fetch(200ms), std::nullopt);
  EXPECT_EQ(s.cached(), std::make_pair(std::string("<none>"), s.now() + 60));
}

TEST(EthSession, a_locked_vault_signs_in_nowhere_and_leaves_the_cache_alone) {
  SessionWorld s;
  s.service.on("POST", kSessionPath, {Step::json(200, R"({"token":"t"})")});
  // Locks the vault while the service stands ready to answer, so zero logins below can only be due
  // to the lock.
  s.w.state().clear();
  EXPECT_EQ(s.fetch(), std::nullopt);
  EXPECT_EQ(s.logins(), 0u);
  // Being locked is not remembered as a failure. A negative entry here would hold back logins for
  // a minute after unlocking.
  EXPECT_FALSE(s.cached());
  // An expired entry stays as it was.
  s.w.state().store_eth_session(EthSession{vault::SecretBytes::from_text("old"), s.now() - 1},
                                s.w.state().lock_epoch());
  // The entry expired a second ago, so its token is not handed out, yet it is neither removed nor
  // replaced by a negative one.
  EXPECT_EQ(s.fetch(), std::nullopt);
  EXPECT_EQ(s.cached(), std::make_pair(std::string("old"), s.now() - 1));
  EXPECT_EQ(s.logins(), 0u);
}

TEST(EthSession, a_lock_or_account_switch_during_the_login_keeps_its_token_out_of_the_cache) {
  for (const bool switch_account : {false, true}) {
    SessionWorld s;
    s.service.on("POST", kSessionPath,
                 {Step::json(200, R"({"token":"stale"})").held(), Step::json(200, R"({"token":"fresh"})")});
    auto in_flight = std::async(std::launch::async, [&] { return s.fetch(); });
    // The login must have left before the state changes below. Otherwise it could start under the
    // new epoch, and its token would rightly be cached.
    ASSERT_TRUE(s.service.wait_for_requests(1));
    if (switch_account) {
      // Raises the epoch but leaves the vault unlocked, which is why only the other branch needs a
      // new unlock further down.
      s.w.state().raise_epoch_and_clear_session();
    } else {
      s.w.state().clear();
    }
    // Only now does the held reply go out, so the token arrives under a later epoch than the one
    // its login began in.
    s.service.open_gate();
    // The caller that asked still gets its token; nobody else will.
    EXPECT_EQ(in_flight.get(), "stale");
    EXPECT_FALSE(s.cached()) << switch_account;
    if (!switch_account) s.w.unlock_phrase(kAbandon);
    EXPECT_EQ(s.fetch(), "fresh");
    EXPECT_EQ(s.logins(), 2u);
    // The second login began and ended in the same epoch, so its token is stored: the rule drops
    // late results without blocking later ones.
    EXPECT_EQ(s.cached()->first, "fresh");
  }
}

TEST(EthSession, a_token_that_cannot_be_a_header_value_is_no_token_and_the_broadcast_goes_without_it) {
  const std::string longest(kMaxSessionTokenBytes, 'k');
  // `token_json` is JSON text with its quotes, pasted into the reply as it is. The escapes become
  // real control bytes only when the reply is parsed.
  const struct {
    std::string name, token_json;
  } cases[] = {
      {"CR LF", R"("A\r\nX-Injected: 1")"},
      {"bare LF", R"("A\nX-Injected: 1")"},
      {"bare CR", R"("A\rB")"},
      {"NUL", R"("A\u0000B")"},
      {"tab", R"("A\tB")"},
      {"space", R"("A B")"},
      {"DEL", R"("A\u007fB")"},
      {"non-ASCII", R"("tok-\u00e9")"},
      {"non-ASCII as UTF-8", "\"tok-\xC3\xA9\""},
      {"one byte too long", '"' + longest + "k\""},
  };
  // Returns an empty string on success and the error payload otherwise, so a failed expectation
  // prints the reason.
  const auto broadcast = [](ChainWorld& c) {
    const Answer a = c.w.call(
        "sign_and_broadcast",
        {{"req",
          {{"prefix", "morv"},
           {"rest", kRest},
           {"chain_id", "morv-1"},
           {"account_number", "7"},
           {"sequence", "3"},
           {"fee_denom", "umorv"},
           {"fee_amount", "500"},
           {"gas_limit", "200000"},
           {"memo", ""},
           {"intent",
            {{"kind", "send"}, {"to", made_up_address("morv", 0x22)}, {"denom", "umorv"}, {"amount", "1"}}}}}});
    return a.ok ? std::string() : a.payload;
  };
  // The send is signed the same way every time: the node answers its own hash.
  const std::string hash = [&] {
    // A first run against a refusing node records the transaction body, and the hash is computed
    // from that. It holds for the later runs because the request fields are fixed.
    ChainWorld w;
    w.node.on("POST", kTxsPath, {Step::json(400, R"({"message":"no"})")});
    broadcast(w);
    return tx_hash_of_body(w.node.requests_to(kTxsPath).at(0));
  }();
  for (const auto& c : cases) {
    ChainWorld w;
    w.session.on("POST", kSessionPath,
                 {Step::json(200, R"({"token":)" + c.token_json + "}"), Step::json(200, R"({"token":"good-1"})")});
    w.node.on("POST", kTxsPath,
              {Step::json(200, R"({"tx_response":{"txhash":")" + hash + R"(","code":5,"raw_log":""}})")});
    EXPECT_EQ(broadcast(w), "") << c.name;
    ASSERT_EQ(w.node.requests_to(kTxsPath).size(), 1u) << c.name;
    // The header is missing altogether, not sent empty or with the bad characters cut out.
    EXPECT_FALSE(w.node.requests_to(kTxsPath)[0].header("X-API-Key")) << c.name;
    // Kept only as the short negative entry: a minute later the recovered
    // service's token is used.
    const auto entry = w.w.state().with_eth_session([](std::optional<EthSession>& s) {
      // With no entry this gives (true, 0), which cannot equal the expected pair, so a missing
      // entry fails the test too.
      return s ? std::make_pair(s->token.has_value(), s->expiry) : std::make_pair(true, std::uint64_t{0});
    });
    EXPECT_EQ(entry, std::make_pair(false, w.w.clock().unix_seconds() + 60)) << c.name;
    w.w.clock().advance(60s);
    EXPECT_EQ(broadcast(w), "") << c.name;
    ASSERT_EQ(w.node.requests_to(kTxsPath).size(), 2u) << c.name;
    EXPECT_EQ(w.node.requests_to(kTxsPath)[1].header("X-API-Key"), "good-1") << c.name;
    // One login per broadcast: the refused token and then the good one.
    EXPECT_EQ(w.session.requests_to(kSessionPath).size(), 2u) << c.name;
  }
  // The longest usable token and every visible character pass as they are.
  std::string visible;
  // These 94 characters run from just after space to just before DEL. They include the quote and
  // the backslash, so the reply is built with dump(), which escapes them.
  for (char ch = 0x21; ch <= 0x7E; ++ch) visible += ch;
  for (const std::string& token : {longest, visible}) {
    SessionWorld s;
    s.service.on("POST", kSessionPath, {Step::json(200, Json{{"token", token}}.dump())});
    EXPECT_EQ(s.fetch(), token);
  }
}

// The environment belongs to the whole process, so each test puts the variable back as it found
// it, for the tests that run after it.
class SessionUrl : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied because a later setenv may invalidate the pointer that getenv returned.
    if (const char* v = std::getenv(kEthSessionUrlVariable)) saved_ = v;
  }
  void TearDown() override {
    if (saved_) {
      ::setenv(kEthSessionUrlVariable, saved_->c_str(), 1);
    } else {
      ::unsetenv(kEthSessionUrlVariable);
    }
  }
  // Empty when the variable was not set, which differs from being set to an empty string; TearDown
  // unsets it in the first case only.
  std::optional<std::string> saved_;
};

TEST_F(SessionUrl, the_environment_names_the_service_only_with_a_safe_url) {
  const std::string fallback = "https://" + kSessionHost + "/session-token";
  ::unsetenv(kEthSessionUrlVariable);
  EXPECT_EQ(eth_session_token_url(), fallback);
  const struct {
    std::string value, url;
  } cases[] = {
      {"  https://login.example.com/s?x=1 \n", "https://login.example.com/s?x=1"},
      {"\xE2\x80\x83https://login.example.com/s\xE2\x80\x83", "https://login.example.com/s"},  // em spaces
      {"http://127.0.0.1:8545/session-token", "http://127.0.0.1:8545/session-token"},
      {"http://localhost/s", "http://localhost/s"},
      {"   ", fallback},
      {"", fallback},
      // Signatures and tokens never travel in the clear to another machine.
      {"http://login.example.com/s", fallback},
      {"ftp://login.example.com/s", fallback},
      {"https://user:pw@login.example.com/s", fallback},
      {"not a url", fallback},
  };
  for (const auto& c : cases) {
    ::setenv(kEthSessionUrlVariable, c.value.c_str(), 1);
    // The URL follows the variable at each call, so one process can go through all the cases.
    EXPECT_EQ(eth_session_token_url(), c.url) << c.value;
  }
}

TEST_F(SessionUrl, a_loopback_service_over_plain_http_is_reached) {
  // A plain-HTTP service on this machine, as a developer might run one.
  LoopbackServer plain([](const RecordedRequest& r, ServerConnection& c) {
    c.write(http_reply(200, R"({"token":"local"})", {{"Content-Type", "application/json"}}));
  });
  ::setenv(kEthSessionUrlVariable, ("http://127.0.0.1:" + std::to_string(plain.port()) + "/s").c_str(), 1);
  TempRoot root;
  CommandRunner w(root.data());
  w.unlock_phrase(kAbandon);
  // No host is routed to a mock here: the client has to connect to the address and port in the URL
  // itself.
  LoopbackClient http(shared_ca(), LoopbackClient::Routes{});
  const auto token = ensure_eth_session(w.state(), http);
  ASSERT_TRUE(token);
  EXPECT_EQ(token->view(), "local");
  ASSERT_EQ(plain.requests().size(), 1u);
  // The path comes from the configured URL, not from the default one.
  EXPECT_EQ(plain.requests()[0].target, "/s");
}

}  // namespace
}  // namespace morv::test
