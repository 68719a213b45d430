// emergency_sweep end to end: legs signed in the vault and broadcast one after
// the other to mock chain nodes, the safe account written with each leg's
// prefix; a failing leg is recorded and the others are still swept.
#include <gtest/gtest.h>

#include "cosmos_test_support.h"
#include "vault/accounts.h"
#include "vault/atomic_file.h"

namespace morv::test {
namespace {

// Runs the sweep command against mock nodes and compares both its answers and the transactions the
// nodes received. A test stores a safe address in the accounts file, builds legs as JSON and
// queues node replies before it calls the command. Faults in the safe address or a wallet locked
// at the start refuse the whole call. Later faults become the error of one leg in an otherwise
// successful answer, in the order the legs were given. Replies are queued per path, so their order
// must follow the legs that really reach a node.
const std::string kSafe = made_up_address("cosmos", 0x5a);

// Stores `safe` in the accounts file, as set_safe_address would.
void store_safe(const fs::path& data, std::optional<std::string> cosmos, std::optional<std::string> eth = {}) {
  // The safe address is stored beside the account list, so the file gets one filler account with a
  // 20-byte id of 40 hex digits.
  vault::AccountsFile file;
  file.accounts.push_back({0, "Account 1", std::string(40, '0'), std::nullopt, false});
  file.safe = vault::SafeAddress{std::move(cosmos), std::move(eth)};
  const auto text = vault::store::serialize_accounts(file);
  // A failed assertion here leaves this helper, not the test that called it.
  ASSERT_TRUE(text);
  write_text(vault::store::accounts_path(data / "vault.json"), *text);
}

// Numbers travel as strings, which lets a case send unreadable ones. The defaults make an
// acceptable leg: three times the fee of 300 is 900, within the amount of 1000.
Json leg(const std::string& prefix, const std::string& rest, const std::string& amount = "1000",
         const std::string& fee = "300", const std::string& gas = "200000") {
  return {{"prefix", prefix}, {"rest", rest},     {"chain_id", prefix + "-1"}, {"account_number", "7"},
          {"sequence", "3"},  {"denom", "umorv"}, {"amount", amount},         {"fee_denom", "umorv"},
          {"fee_amount", fee}, {"gas_limit", gas}};
}

// Takes the leg by value, so calls can be nested and the original stays as it was.
Json with(Json j, const std::string& key, Json value) {
  j[key] = std::move(value);
  return j;
}

// The same body serves as the answer to a broadcast and to the later lookup by hash. Code 0 means
// the node accepted the transaction.
std::string tx_response(const std::string& hash, int code = 0, const std::string& log = "") {
  return Json{{"tx_response", {{"txhash", hash}, {"code", code}, {"raw_log", log}}}}.dump();
}

TEST(EmergencySweep, every_leg_is_tried_and_the_good_ones_reach_the_safe_account) {
  ChainWorld c;
  store_safe(c.root.data(), kSafe);
  // The trailing slash is deliberate: the requests are expected under /zidad with no doubled
  // slash.
  const std::string zidad_rest = "https://" + kRpcHost + "/zidad/";
  // Two replies for twelve legs: the first goes to the first leg and the second to the last. A
  // refused morv leg that reached the node would take HJ and shift the results.
  c.node.on("POST", kTxsPath, {Step::json(200, tx_response("HA")), Step::json(200, tx_response("HJ"))});
  c.node.on("GET", kTxsPath + "/HA", {Step::json(200, tx_response("HA", 0, "in block"))});
  c.node.on("GET", kTxsPath + "/HJ", {Step::json(404, "{}")});
  c.node.on("POST", "/zidad" + kTxsPath, {Step::json(200, tx_response("HC", 13, "insufficient fee"))});

  // The limits are tried on both sides. A fee of 334 on 1000 is refused, as three times 334 is
  // 1002, while 30 on 90 is exactly a third and passes. Gas of 3000000 passes and 3000001 does
  // not. The amount "+90" is read as 90. The amounts 0 and -5 also carry the fee of 300, yet they
  // are answered with their own texts, so the amount is judged before the fee ratio.
  const Json legs = Json::array({
      leg("morv", kRest),                                                             // swept
      leg("morv", kRest, "1000", "334"),                                              // fee above a third
      with(with(leg("zidad", zidad_rest, "+90", "30", "3000000"), "account_number", "x"), "sequence", ""),  // refused by the node
      leg("cosmos", "https://" + std::string(hosts::cosmoshub_rest_host)),            // not a stack node
      leg("BAD", kRest),                                                              // no address under this prefix
      leg("morv", kRest, "0"),
      leg("morv", kRest, "-5"),
      leg("morv", kRest, "1000", "abc"),  // an unreadable fee is the largest one
      leg("morv", kRest, "1000", "3", ""),
      leg("morv", kRest, "1000", "3", "3000001"),
      with(leg("morv", kRest), "fee_denom", "uatom"),
      leg("morv", kRest, "10", "3"),  // accepted, not seen in a block
  });
  const Answer a = c.w.call("emergency_sweep", {{"legs", legs}});
  ASSERT_TRUE(a.ok) << a.payload;
  const Json results = Json::parse(a.payload);
  // Must stop the test on a mismatch, since the loop below indexes the results by the expected
  // count.
  ASSERT_EQ(results.size(), legs.size()) << a.payload;

  // The same account bytes under three prefixes: the sweep is expected to rewrite the one stored
  // cosmos address for the chain of the leg.
  const std::string safe_morv = made_up_address("morv", 0x5a);
  const std::string safe_zidad = made_up_address("zidad", 0x5a);
  const std::string safe_cosmos = kSafe;
  // Shape of a leg refused before broadcast: no hash and no code. A leg the node refused keeps
  // both, as HC with code 13 does below.
  auto failed = [](const std::string& prefix, const std::string& to, const std::string& error) {
    return Json{{"prefix", prefix}, {"denom", "umorv"}, {"to", to},           {"ok", false},
                {"txhash", nullptr}, {"code", nullptr},  {"pending", false}, {"error", error}};
  };
  const Json expected = Json::array({
      {{"prefix", "morv"}, {"denom", "umorv"}, {"to", safe_morv}, {"ok", true}, {"txhash", "HA"}, {"code", 0},
       {"pending", false}, {"error", nullptr}},
      failed("morv", safe_morv, "fee too high relative to the swept amount — refusing to burn the balance as fees"),
      {{"prefix", "zidad"}, {"denom", "umorv"}, {"to", safe_zidad}, {"ok", false}, {"txhash", "HC"}, {"code", 13},
       {"pending", false}, {"error", "insufficient fee"}},
      failed("cosmos", safe_cosmos, "refusing to broadcast to a non-stack endpoint"),
      failed("BAD", "", "address encoding failed"),
      failed("morv", safe_morv, "nothing to sweep after the fee reserve"),
      failed("morv", safe_morv, "invalid amount: -5"),
      failed("morv", safe_morv, "fee too high relative to the swept amount — refusing to burn the balance as fees"),
      failed("morv", safe_morv, "gas limit out of range: "),
      failed("morv", safe_morv, "gas limit out of range: 3000001"),
      failed("morv", safe_morv, "sweep fee must be paid in the swept denom (fee in uatom, sweeping umorv)"),
      {{"prefix", "morv"}, {"denom", "umorv"}, {"to", safe_morv}, {"ok", true}, {"txhash", "HJ"}, {"code", 0},
       {"pending", true}, {"error", nullptr}},
  });
  // Comparing the texts is stricter than comparing values, which would take 0 and 0.0 as equal.
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(results[i].dump(), expected[i].dump()) << "leg " << i;

  // What the nodes received: bank sends from the active account to the safe one.
  const auto morv_posts = c.node.requests_to(kTxsPath);
  ASSERT_EQ(morv_posts.size(), 2u);
  const DecodedTx a_tx = tx_of_rest_body(morv_posts[0]);
  ASSERT_EQ(a_tx.messages.size(), 1u);
  EXPECT_EQ(a_tx.messages[0].type_url, "/cosmos.bank.v1beta1.MsgSend");
  const DecodedSend a_send(a_tx.messages[0].value);
  EXPECT_EQ(a_send.from, c.own("morv"));
  EXPECT_EQ(a_send.to, safe_morv);
  // The full 1000 is sent and the fee of 300 comes on top. The command does not subtract it, so
  // the caller has to leave room for the fee in the amount.
  EXPECT_EQ(a_send.amount, (std::vector<Coin>{{"umorv", "1000"}}));
  EXPECT_EQ(a_tx.fee, (std::vector<Coin>{{"umorv", "300"}}));
  EXPECT_EQ(a_tx.gas_limit, 200000u);
  EXPECT_EQ(a_tx.memo, "");
  EXPECT_EQ(a_tx.granter, "");
  EXPECT_EQ(a_tx.sequence, 3u);
  // The signed document is rebuilt from the leg's chain id and account number. The signature
  // verifies only if the command signed those same values.
  EXPECT_TRUE(secp256k1_verifies(a_tx.pubkey, a_tx.sign_doc("morv-1", 7), a_tx.signature));
  EXPECT_EQ(morv_posts[0].header("X-API-Key"), "tok-1");

  const auto zidad_posts = c.node.requests_to("/zidad" + kTxsPath);
  ASSERT_EQ(zidad_posts.size(), 1u);
  const DecodedTx c_tx = tx_of_rest_body(zidad_posts[0]);
  const DecodedSend c_send(c_tx.messages.at(0).value);
  EXPECT_EQ(c_send.from, c.own("zidad"));
  EXPECT_EQ(c_send.to, safe_zidad);
  EXPECT_EQ(c_send.amount, (std::vector<Coin>{{"umorv", "90"}}));
  EXPECT_EQ(c_tx.gas_limit, 3000000u);
  // Unreadable account number and sequence are signed as 0.
  EXPECT_EQ(c_tx.sequence, 0u);
  EXPECT_TRUE(secp256k1_verifies(c_tx.pubkey, c_tx.sign_doc("zidad-1", 0), c_tx.signature));

  // A 404 is retried until ten lookups have been made, and then the leg is reported as ok with
  // pending set.
  EXPECT_EQ(c.node.requests_to(kTxsPath + "/HJ").size(), 10u);
  EXPECT_EQ(c.session.requests_to(kSessionPath).size(), 1u);  // one login, cached for the later legs
}

TEST(EmergencySweep, refusals_before_any_leg) {
  const Json one_leg = Json::array({leg("morv", kRest)});
  const struct {
    std::string name;
    // An outer value with an empty inner one means that the file exists but holds no cosmos
    // address.
    std::optional<std::optional<std::string>> cosmos;  // none: no accounts file
    std::optional<std::string> eth;
    bool locked;
    Json legs;
    std::string answer;
  } cases[] = {
      {"nothing stored", std::nullopt, std::nullopt, false, Json::array(), "no safe address is set"},
      {"only an eth address", std::optional<std::string>{}, "0x" + std::string(40, 'a'), false, one_leg,
       "no safe cosmos address is set"},
      {"not bech32", std::optional<std::string>{"cosmos1notanaddress"}, std::nullopt, false, one_leg,
       "the stored safe address is invalid"},
      {"a 32-byte id", std::optional<std::string>{*vault::bech32::encode("cosmos", std::vector<std::uint8_t>(32, 1))},
       std::nullopt, false, one_leg, "the stored safe address is not a standard account"},
      {"locked", std::optional<std::string>{kSafe}, std::nullopt, true, one_leg, "vault is locked"},
  };
  for (const auto& k : cases) {
    ChainWorld c;
    if (k.cosmos) store_safe(c.root.data(), *k.cosmos, k.eth);
    // Locks the state directly, without going through a command.
    if (k.locked) c.w.state().clear();
    // The whole call fails here instead of answering a list. The first case has no legs at all and
    // is still refused, so the address check does not depend on them.
    EXPECT_EQ(c.w.error("emergency_sweep", {{"legs", k.legs}}), k.answer) << k.name;
    EXPECT_TRUE(c.node.requests().empty()) << k.name;
  }
  ChainWorld c;
  store_safe(c.root.data(), kSafe);
  // With a good safe address, an empty list of legs is a success with an empty result.
  EXPECT_EQ(c.w.value("emergency_sweep", {{"legs", Json::array()}}), Json::array());
}

TEST(EmergencySweep, a_lock_between_legs_fails_the_legs_after_it) {
  ChainWorld c;
  store_safe(c.root.data(), kSafe);
  // The reply is held back until the gate opens. Its code 5 ends the first leg at the broadcast,
  // so no block lookup has to be queued.
  c.node.on("POST", kTxsPath, {Step::json(200, tx_response("H1", 5, "first")).held()});
  auto sweep = c.w.start("emergency_sweep", {{"legs", Json::array({leg("morv", kRest), leg("morv", kRest)})}});
  // Locking before the request arrives could catch the first leg unsigned and change its result.
  ASSERT_TRUE(c.node.wait_for_requests(1));
  // The first leg waits at the node without the vault: locking answers at once.
  EXPECT_EQ(c.w.value("vault_lock"), nullptr);
  c.node.open_gate();
  const Answer a = c.w.wait(sweep);
  // The call succeeds although both legs failed: the failures are in the list.
  ASSERT_TRUE(a.ok) << a.payload;
  const Json results = Json::parse(a.payload);
  EXPECT_EQ(results[0]["code"], 5);
  EXPECT_EQ(results[0]["error"], "first");
  EXPECT_EQ(results[1]["error"], "vault is locked");
  EXPECT_EQ(results[1]["code"], nullptr);
  // The second leg was refused before anything was sent for it.
  EXPECT_EQ(c.node.requests_to(kTxsPath).size(), 1u);
}

}  // namespace
}  // namespace morv::test
