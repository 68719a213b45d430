// emergency_sweep end to end: legs signed in the vault and broadcast one after
// the other to mock chain nodes, the safe account written with each leg's
// prefix; a failing leg is recorded and the others are still swept.
#include <gtest/gtest.h>

#include "cosmos_test_support.h"
#include "vault/accounts.h"
#include "vault/atomic_file.h"
#include "vault/bip39.h"
#include "vault/evm.h"
#include "vault/hash.h"
#include "vault/keys.h"

#include <memory>
#include <mutex>

namespace morv::test {
namespace {

// The expected recipients further down are built from the same 0x5a fill, so kSafe and the morv
// and zidad addresses are one account written under three prefixes.
const std::string kSafe = made_up_address("cosmos", 0x5a);

// Stores `safe` in the accounts file, as set_safe_address would.
void store_safe(const fs::path& data, std::optional<std::string> cosmos, std::optional<std::string> eth = {}) {
  // The file is built by hand and written straight to its place, without the command, so a test
  // can also store a safe address that is malformed or of the wrong length.
  vault::AccountsFile file;
  file.accounts.push_back({0, "Account 1", std::string(40, '0'), std::nullopt, false});
  file.safe = vault::SafeAddress{std::move(cosmos), std::move(eth)};
  const auto text = vault::store::serialize_accounts(file);
  // A failed ASSERT returns from this helper alone. The failure is recorded, but the calling test
  // goes on with no accounts file written.
  ASSERT_TRUE(text);
  write_text(vault::store::accounts_path(data / "vault.json"), *text);
}

Json leg(const std::string& prefix, const std::string& rest, const std::string& amount = "1000",
         const std::string& fee = "300", const std::string& gas = "200000") {
  // Numbers travel as strings, which lets a case hand over unreadable ones such as "abc" or an
  // empty text. The defaults pass the checks: three times the fee of 300 is 900, within the amount
  // of 1000, and 200000 gas is below the 3000000 that is still accepted.
  return {{"prefix", prefix},  {"rest", rest},     {"chain_id", prefix + "-1"}, {"account_number", "7"},
          {"sequence", "3"},   {"denom", "umorv"}, {"amount", amount},          {"fee_denom", "umorv"},
          {"fee_amount", fee}, {"gas_limit", gas}};
}

Json with(Json j, const std::string& key, Json value) {
  // j is this function's own copy, so calls can be nested to change two fields of one leg, as the
  // zidad leg does.
  j[key] = std::move(value);
  return j;
}

std::string tx_response(const std::string& hash, int code = 0, const std::string& log = "") {
  // Shaped like a Cosmos REST node's answer to a broadcast: code 0 means the transaction was
  // taken, any other code is a refusal with its reason in raw_log.
  return Json{{"tx_response", {{"txhash", hash}, {"code", code}, {"raw_log", log}}}}.dump();
}

// The hashes of the transactions a route was sent, in arrival order.
struct SeenHashes {
  // The node's reply functions add to the list while the test body may be reading it, so both
  // sides go through this lock.
  std::mutex mutex;
  std::vector<std::string> hashes;
  std::string at(std::size_t i) {
    std::lock_guard lock(mutex);
    // A broadcast that did not happen yields a text that matches no hash, so the test fails on a
    // readable comparison instead of reading past the end. The result is a copy and stays valid
    // after the lock is released.
    return i < hashes.size() ? hashes[i] : "<none>";
  }
};

// A broadcast answered under the transaction's own hash, which `seen` keeps.
Step answered(const std::shared_ptr<SeenHashes>& seen, int code = 0, const std::string& log = "") {
  // The step outlives this call, so it captures by value; its share of `seen` keeps the list alive
  // for as long as the node may answer.
  return Step::from([seen, code, log](const RecordedRequest& r) {
    // The hash depends on the signed bytes, which a test cannot know beforehand, so it is worked
    // out from the request body as it arrives.
    const std::string hash = tx_hash_of_body(r);
    {
      std::lock_guard lock(seen->mutex);
      seen->hashes.push_back(hash);
    }
    return Step::json(200, tx_response(hash, code, log));
  });
}

// Twelve legs go in and twelve records must come out in the same order. Three of them reach a
// node: the first, the zidad one and the last. The other nine are refused before anything is sent,
// each for its own reason.
TEST(EmergencySweep, every_leg_is_tried_and_the_good_ones_reach_the_safe_account) {
  ChainWorld c;
  store_safe(c.root.data(), kSafe);
  // The base ends in a slash while the route below has a single one after /zidad, so joining base
  // and path must not double it.
  const std::string zidad_rest = "https://" + kRpcHost + "/zidad/";
  const auto morv_hashes = std::make_shared<SeenHashes>();
  const auto zidad_hashes = std::make_shared<SeenHashes>();
  // One step serves both morv broadcasts, because the last step of a route repeats.
  c.node.on("POST", kTxsPath, {answered(morv_hashes)});
  c.node.on("POST", "/zidad" + kTxsPath, {answered(zidad_hashes, 13, "insufficient fee")});
  // The first morv leg is found in a block; the last one never is.
  c.node.otherwise(Step::from([morv_hashes](const RecordedRequest& r) {
    // The first hash is looked up when the request comes, not when the reply is set up, since
    // nothing has been broadcast at that point.
    if (target_path(r.target) == kTxsPath + "/" + morv_hashes->at(0))
      return Step::json(200, tx_response(morv_hashes->at(0), 0, "in block"));
    // The last leg's lookups end here, which is what leaves it accepted but pending.
    return Step::json(404, "{}");
  }));

  // The fee may be at most a third of the amount. 3 x 334 is 1002, over 1000, and is refused; 3 x
  // 30 is exactly 90 and passes; 3 x 3 is 9, within 10, and passes. Gas has its edge between
  // 3000000, which is sent, and 3000001, which is refused.
  const Json legs = Json::array({
      leg("morv", kRest),                 // swept
      leg("morv", kRest, "1000", "334"),  // fee above a third
      with(with(leg("zidad", zidad_rest, "+90", "30", "3000000"), "account_number", "x"), "sequence",
           ""),                                                             // refused by the node
      leg("cosmos", "https://" + std::string(hosts::cosmoshub_rest_host)),  // not a stack node
      leg("BAD", kRest),                                                    // no address under this prefix
      leg("morv", kRest, "0"), leg("morv", kRest, "-5"),
      leg("morv", kRest, "1000", "abc"),  // an unreadable fee is the largest one
      leg("morv", kRest, "1000", "3", ""), leg("morv", kRest, "1000", "3", "3000001"),
      with(leg("morv", kRest), "fee_denom", "uatom"), leg("morv", kRest, "10", "3"),  // accepted, not seen in a block
  });
  const Answer a = c.w.call("emergency_sweep", {{"legs", legs}});
  // The command as a whole succeeds even though most legs fail; a leg's failure shows up in its
  // own record.
  ASSERT_TRUE(a.ok) << a.payload;
  const Json results = Json::parse(a.payload);
  // The sizes are asserted first because the comparison loop indexes both arrays by leg.
  ASSERT_EQ(results.size(), legs.size()) << a.payload;

  const std::string safe_morv = made_up_address("morv", 0x5a);
  const std::string safe_zidad = made_up_address("zidad", 0x5a);
  const std::string safe_cosmos = kSafe;
  auto failed = [](const std::string& prefix, const std::string& to, const std::string& error) {
    // A leg refused before it is sent has neither hash nor code. The zidad leg differs: a node
    // answered it, so its record keeps the hash and code 13 beside the error.
    return Json{{"prefix", prefix},  {"denom", "umorv"}, {"to", to},         {"ok", false},
                {"txhash", nullptr}, {"code", nullptr},  {"pending", false}, {"error", error}};
  };
  // The recipient is named even for refused legs, except under BAD, where no address could be made
  // and the field is an empty text.
  const Json expected = Json::array({
      {{"prefix", "morv"},
       {"denom", "umorv"},
       {"to", safe_morv},
       {"ok", true},
       {"txhash", morv_hashes->at(0)},
       {"code", 0},
       {"pending", false},
       {"error", nullptr}},
      failed("morv", safe_morv, "fee too high relative to the swept amount — refusing to burn the balance as fees"),
      {{"prefix", "zidad"},
       {"denom", "umorv"},
       {"to", safe_zidad},
       {"ok", false},
       {"txhash", zidad_hashes->at(0)},
       {"code", 13},
       {"pending", false},
       {"error", "insufficient fee"}},
      failed("cosmos", safe_cosmos, "refusing to broadcast to a non-stack endpoint"),
      failed("BAD", "", "address encoding failed"),
      failed("morv", safe_morv, "nothing to sweep after the fee reserve"),
      failed("morv", safe_morv, "invalid amount: -5"),
      failed("morv", safe_morv, "fee too high relative to the swept amount — refusing to burn the balance as fees"),
      failed("morv", safe_morv, "gas limit out of range: "),
      failed("morv", safe_morv, "gas limit out of range: 3000001"),
      failed("morv", safe_morv, "sweep fee must be paid in the swept denom (fee in uatom, sweeping umorv)"),
      {{"prefix", "morv"},
       {"denom", "umorv"},
       {"to", safe_morv},
       {"ok", true},
       {"txhash", morv_hashes->at(1)},
       {"code", 0},
       {"pending", true},
       {"error", nullptr}},
  });
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(results[i].dump(), expected[i].dump()) << "leg " << i;

  // What the nodes received: bank sends from the active account to the safe one.
  const auto morv_posts = c.node.requests_to(kTxsPath);
  // Both counts matter: a refused leg that still went out would show up here as a third post.
  ASSERT_EQ(morv_posts.size(), 2u);
  const DecodedTx a_tx = tx_of_rest_body(morv_posts[0]);
  ASSERT_EQ(a_tx.messages.size(), 1u);
  EXPECT_EQ(a_tx.messages[0].type_url, "/cosmos.bank.v1beta1.MsgSend");
  const DecodedSend a_send(a_tx.messages[0].value);
  EXPECT_EQ(a_send.from, c.own("morv"));
  EXPECT_EQ(a_send.to, safe_morv);
  // The amount goes out whole and the fee of 300 stands beside it; the sweep does not take the fee
  // out of the 1000 it was given.
  EXPECT_EQ(a_send.amount, (std::vector<Coin>{{"umorv", "1000"}}));
  EXPECT_EQ(a_tx.fee, (std::vector<Coin>{{"umorv", "300"}}));
  EXPECT_EQ(a_tx.gas_limit, 200000u);
  EXPECT_EQ(a_tx.memo, "");
  EXPECT_EQ(a_tx.granter, "");
  EXPECT_EQ(a_tx.sequence, 3u);
  // The chain id and account number are not fields of the transaction. They enter the signed
  // document, so checking the signature against morv-1 and 7 is what proves they were used.
  EXPECT_TRUE(secp256k1_verifies(a_tx.pubkey, a_tx.sign_doc("morv-1", 7), a_tx.signature));
  EXPECT_EQ(morv_posts[0].header("X-API-Key"), "tok-1");

  const auto zidad_posts = c.node.requests_to("/zidad" + kTxsPath);
  ASSERT_EQ(zidad_posts.size(), 1u);
  const DecodedTx c_tx = tx_of_rest_body(zidad_posts[0]);
  const DecodedSend c_send(c_tx.messages.at(0).value);
  EXPECT_EQ(c_send.from, c.own("zidad"));
  EXPECT_EQ(c_send.to, safe_zidad);
  // The leg said "+90"; the sign is accepted on input but does not reach the signed message.
  EXPECT_EQ(c_send.amount, (std::vector<Coin>{{"umorv", "90"}}));
  EXPECT_EQ(c_tx.gas_limit, 3000000u);
  // Unreadable account number and sequence are signed as 0.
  EXPECT_EQ(c_tx.sequence, 0u);
  // The leg's account number was "x", so the signature has to verify against 0.
  EXPECT_TRUE(secp256k1_verifies(c_tx.pubkey, c_tx.sign_doc("zidad-1", 0), c_tx.signature));

  // Ten lookups under its own hash come before the leg is given up as pending. A change to the
  // number of tries has to be made here too.
  EXPECT_EQ(c.node.requests_to(kTxsPath + "/" + morv_hashes->at(1)).size(), 10u);
  EXPECT_EQ(c.session.requests_to(kSessionPath).size(), 1u);  // one login, cached for the later legs
}

TEST(EmergencySweep, refusals_before_any_leg) {
  const Json one_leg = Json::array({leg("morv", kRest)});
  // The first case carries no legs and is still refused, so the safe address is looked at before
  // the legs are. In the cosmos column std::nullopt empties the outer optional, while
  // std::optional<std::string>{} fills it with an empty inner one: a file that exists but has no
  // Cosmos address.
  const struct {
    std::string name;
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
    // Each case gets a world of its own, so neither a stored file nor a cleared vault carries over
    // to the next.
    ChainWorld c;
    if (k.cosmos) store_safe(c.root.data(), *k.cosmos, k.eth);
    if (k.locked) c.w.state().clear();
    EXPECT_EQ(c.w.error("emergency_sweep", {{"legs", k.legs}}), k.answer) << k.name;
    EXPECT_TRUE(c.node.requests().empty()) << k.name;
  }
  ChainWorld c;
  store_safe(c.root.data(), kSafe);
  // With a usable safe address an empty list of legs is no error and gives an empty list of
  // results.
  EXPECT_EQ(c.w.value("emergency_sweep", {{"legs", Json::array()}}), Json::array());
}

// Account `index` of the test phrase: its Cosmos id and its Ethereum address.
vault::AccountMeta phrase_account(std::uint32_t index) {
  const auto seed = vault::bip39::seed_from_phrase(kAbandon, "");
  // The view points into `seed`, which must live until both derivations are done. The bytes are an
  // array member, so sizeof gives the length of the whole seed.
  const vault::ByteView secret(seed->bytes, sizeof seed->bytes);
  const auto id = vault::account_id_bytes_from_seed(secret, index);
  const auto eth = vault::evm::eth_address_from_seed(secret, index);
  return {index, "Account " + std::to_string(index + 1), vault::to_hex(*id), *eth, false};
}

// The accounts file of a wallet that has `accounts` of the test phrase,
// account 0 active, and the given safe address.
void store_accounts(const fs::path& data, std::vector<vault::AccountMeta> accounts, vault::SafeAddress safe) {
  const fs::path vault_path = data / "vault.json";
  fs::create_directories(data);
  ASSERT_TRUE(vault::store::write_accounts(vault_path, 0, accounts));
  ASSERT_TRUE(vault::store::write_safe(vault_path, safe));
}

std::string upper(std::string s) {
  // The cast matters: toupper is undefined for a negative char.
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

// An Ethereum address with its hex digits in upper case.
std::string upper_eth(const std::string& address) { return "0x" + upper(address.substr(2)); }

// Account `index`'s address under `prefix`.
std::string address_of(std::uint32_t index, std::string_view prefix) {
  return *vault::address_from_id_bytes(*vault::encoding::hex_decode(phrase_account(index).cosmos_id_hex), prefix);
}

TEST(EmergencySweep, a_safe_address_of_the_vaults_own_accounts_is_never_paid) {
  const std::string kOwn = "the safe address is one of this vault's own accounts — nothing was sent";
  const auto cosmos_of = [](std::uint32_t index) { return address_of(index, "cosmos"); };
  // Both sweeps are tried for each case. Upper case is valid for bech32 and for hex digits, so the
  // first case passes only if addresses are compared by what they encode and not as text. The
  // other two show that accounts other than the active one count, hidden ones included.
  const struct {
    std::string name;
    std::vector<vault::AccountMeta> listed;
    vault::SafeAddress safe;
    std::string cosmos_answer, eth_answer;
  } cases[] = {
      {"the active key, in upper case",
       {phrase_account(0)},
       {upper(cosmos_of(0)), upper_eth(*phrase_account(0).eth_addr)},
       kOwn,
       kOwn},
      {"an account listed later",
       {phrase_account(0), phrase_account(1), phrase_account(2)},
       {cosmos_of(2), *phrase_account(2).eth_addr},
       kOwn,
       kOwn},
      {"a hidden account",
       {phrase_account(0), {5, "old", phrase_account(5).cosmos_id_hex, phrase_account(5).eth_addr, true}},
       {cosmos_of(5), *phrase_account(5).eth_addr},
       kOwn,
       kOwn},
  };
  for (const auto& k : cases) {
    ChainWorld c;
    store_accounts(c.root.data(), k.listed, k.safe);
    EXPECT_EQ(c.w.error("emergency_sweep", {{"legs", Json::array({leg("morv", kRest)})}}), k.cosmos_answer) << k.name;
    EXPECT_EQ(c.w.error("emergency_sweep_eth", {{"rpc", nullptr}}), k.eth_answer) << k.name;
    // The refusal must come before any network use, so not even a lookup may have reached the
    // node.
    EXPECT_TRUE(c.node.requests().empty()) << k.name;
  }
}

TEST(EmergencySweep, an_account_whose_address_is_the_safe_address_is_not_added) {
  for (const bool eth : {false, true}) {
    ChainWorld c;
    // Accounts 0 and 1 listed; the safe address is account 2's, which is not yet.
    const vault::AccountMeta next = phrase_account(2);
    // One of the two addresses is set per pass, so a match on either alone has to be enough to
    // refuse the new account.
    vault::SafeAddress safe;
    if (eth) {
      safe.eth = upper_eth(*next.eth_addr);
    } else {
      safe.cosmos = address_of(next.index, "cosmos");
    }
    store_accounts(c.root.data(), {phrase_account(0), phrase_account(1)}, safe);
    EXPECT_EQ(c.w.error("account_add", {{"label", "spare"}}),
              "the next account's address is the stored safe address — set another safe address before adding an "
              "account")
        << eth;
    // The refused call must leave the list as it was, with its two accounts.
    EXPECT_EQ(c.w.value("accounts_list").size(), 2u) << eth;
  }
  // Any other safe address leaves adding alone.
  ChainWorld c;
  store_accounts(c.root.data(), {phrase_account(0), phrase_account(1)}, {kSafe, std::nullopt});
  EXPECT_EQ(c.w.value("account_add", {{"label", "spare"}})["index"], 2);
}

TEST(EmergencySweep, an_account_switch_between_legs_signs_no_further_leg) {
  ChainWorld c;
  store_accounts(c.root.data(), {phrase_account(0), phrase_account(1)}, {kSafe, std::nullopt});
  const std::string changed_after_a_send =
      "the active account changed during the sweep — this and the remaining legs were not sent; run the sweep again";
  const auto hashes = std::make_shared<SeenHashes>();
  // The held reply keeps the first leg in flight until the gate opens, which gives the test a
  // fixed moment at which to switch accounts. Code 5 makes that leg a plain refusal.
  c.node.on("POST", kTxsPath, {answered(hashes, 5, "first").held()});
  auto sweep = c.w.start("emergency_sweep",
                         {{"legs", Json::array({leg("morv", kRest), leg("morv", kRest), leg("morv", kRest)})}});
  // Waiting for the request makes sure the first leg was signed by account 0; without it the
  // switch could come before any signing.
  ASSERT_TRUE(c.node.wait_for_requests(1));
  ASSERT_EQ(c.w.value("account_select", {{"index", 1}}), nullptr);
  c.node.open_gate();
  const Answer a = c.w.wait(sweep);
  ASSERT_TRUE(a.ok) << a.payload;
  const Json results = Json::parse(a.payload);
  EXPECT_EQ(results[0]["code"], 5);
  for (std::size_t i : {1u, 2u}) {
    // The legs not sent are still reported, one record each, so the caller can see what is left to
    // sweep.
    EXPECT_EQ(results[i]["error"], changed_after_a_send) << i;
    EXPECT_EQ(results[i]["code"], nullptr) << i;
  }
  const auto posts = c.node.requests_to(kTxsPath);
  ASSERT_EQ(posts.size(), 1u);
  // Account 1 is active by now, yet the one transaction sent must have come from account 0.
  EXPECT_EQ(DecodedSend(tx_of_rest_body(posts[0]).messages.at(0).value).from, address_of(0, "morv"));
}

TEST(EmergencySweep, a_lock_between_legs_fails_the_legs_after_it) {
  ChainWorld c;
  store_safe(c.root.data(), kSafe);
  c.node.on("POST", kTxsPath, {Step::json(200, tx_response("", 5, "first")).held()});
  auto sweep = c.w.start("emergency_sweep", {{"legs", Json::array({leg("morv", kRest), leg("morv", kRest)})}});
  ASSERT_TRUE(c.node.wait_for_requests(1));
  // The first leg waits at the node without the vault: locking answers at once.
  EXPECT_EQ(c.w.value("vault_lock"), nullptr);
  c.node.open_gate();
  const Answer a = c.w.wait(sweep);
  ASSERT_TRUE(a.ok) << a.payload;
  const Json results = Json::parse(a.payload);
  EXPECT_EQ(results[0]["code"], 5);
  EXPECT_EQ(results[0]["error"], "first");
  // Locking does not end the command with an error; the leg that needs the key afterwards records
  // the usual locked text.
  EXPECT_EQ(results[1]["error"], "vault is locked");
  EXPECT_EQ(results[1]["code"], nullptr);
  // The second leg could not be signed, so the node must have seen no more than the first.
  EXPECT_EQ(c.node.requests_to(kTxsPath).size(), 1u);
}

}  // namespace
}  // namespace morv::test
