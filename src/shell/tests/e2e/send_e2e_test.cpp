// A send from a new vault, end to end: the real program in the real window
// reaches the mock core chain node under its real host name, through the web
// view (the dialog's reads and the inclusion poll) and through the native
// client (simulation, session and broadcast). What the node receives is read
// with an independent decoder and must be exactly what the dialog reviewed.
#include <gtest/gtest.h>

#include <morv/hosts.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/core_chain_mock.h"
#include "e2e/e2e_support.h"
#include "window_support.h"

using nlohmann::json;
namespace hosts = morv::hosts;

namespace {

const std::string kPassword = "end to end password";
const std::string& kChainId = e2e::kSendChainId;
const std::string& kTo = e2e::kSendTo;
const std::string& kApi = e2e::kCoreApi;

// Base units as the interface writes them at 6 decimals: 2000 -> "0.002".
std::string display_units(const std::string& units) {
  std::string digits = std::string(units.size() < 7 ? 7 - units.size() : 0, '0') + units;
  std::string whole = digits.substr(0, digits.size() - 6), frac = digits.substr(digits.size() - 6);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  return frac.empty() ? whole : whole + "." + frac;
}

}  // namespace

TEST(SendEndToEnd, a_reviewed_send_from_a_new_vault_reaches_the_node_as_reviewed_and_its_inclusion_is_shown) {
  e2e::World world;
  if (!world.skip_reason().empty()) GTEST_SKIP() << world.skip_reason();
  const auto core_node = e2e::serve_core_chain(world, kChainId);

  wintest::Run run;
  run.data_home = world.home();
  std::filesystem::create_directories(MORV_ARTIFACT_DIR);
  run.screenshot = std::string(MORV_ARTIFACT_DIR) + "/e2e-send-confirmed.png";
  run.steps = {
      wintest::create_wallet_step("create", kPassword),
      wintest::page_step("review", e2e::kOpenSendDialog + R"JS(
        type(dialog.querySelector('[aria-label="To"]'), ')JS" +
                                       kTo + R"JS(');
        type(dialog.querySelector('[aria-label="Amount"]'), '1.5');
        type(dialog.querySelector('[aria-label="Memo (optional)"]'), 'e2e memo');
        await click('Review send');
        const box = await waitFor('.fee-box', 'the reviewed fee');
        await waitFor(() => /burned/.test(box.textContent), 'the burn share');
        const rows = {};
        for (const row of box.children) rows[row.children[0].textContent] = row.children[1].textContent;
        return {rows, violations: window.__violations};)JS"),
      wintest::page_step("confirm", R"JS(
        await click('Confirm — send 1.5 MORV');
        const seen = [];
        const done = await waitFor(() => {
          const r = document.querySelector('.modal .send-result > span');
          const text = r ? r.textContent : '';
          if (text && seen[seen.length - 1] !== text) seen.push(text);
          return document.querySelector('.modal .send-ok > span');
        }, 'the inclusion', 60000);
        return {seen, done: done.textContent, violations: window.__violations};)JS"),
  };
  const wintest::Outcome out = wintest::run_in_window(run);
  ASSERT_TRUE(out.failure.empty()) << out.failure;
  const json& a = out.answers;
  ASSERT_TRUE(a["create"].is_string()) << a.dump();
  ASSERT_TRUE(a["review"].contains("rows")) << a.dump() << "\nrequests:\n" << world.log();
  ASSERT_TRUE(a["confirm"].contains("done")) << a.dump() << "\nrequests:\n" << world.log();
  const std::string own = wintest::core_address(a["create"], 0);

  // The page's own reads came through the web view (they carry its origin).
  bool page_read = false;
  for (const auto& r : world.requests(hosts::core_host, kApi + "/base/tendermint/v1beta1/node_info"))
    page_read = page_read || r.header("Origin").has_value();
  EXPECT_TRUE(page_read);
  EXPECT_FALSE(world.requests(hosts::core_host, kApi + "/tx/v1beta1/simulate").empty());

  // One broadcast, with the session's key.
  const auto posts = world.requests(hosts::core_host, kApi + "/tx/v1beta1/txs");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].header("X-API-Key"), "tok-e2e");
  const json body = json::parse(posts[0].body);
  const json tx = json::parse(e2e::run_tool({MORV_NODE, MORV_SOURCE_DIR "/ui/tests/native/decode_send_tx.mjs",
                                             body.at("tx_bytes").get<std::string>(), kChainId, "7", "morv"}));

  // Exactly the reviewed send, signed by the new vault's first account.
  EXPECT_EQ(tx["messages"], json::parse(R"([{"typeUrl":"/cosmos.bank.v1beta1.MsgSend","from":")" + own + R"(","to":")" +
                                        kTo + R"(","amount":[{"denom":"umorv","amount":"1500000"}]}])"));
  EXPECT_EQ(tx["memo"], "e2e memo");
  EXPECT_EQ(tx["timeoutHeight"], "0");
  ASSERT_EQ(tx["fee"].size(), 1u) << tx.dump();
  EXPECT_EQ(tx["fee"][0]["denom"], "umorv");
  const std::string fee = tx["fee"][0]["amount"], gas = tx["gas"];
  const json& rows = a["review"]["rows"];
  // The digits of the gas, grouped as the view's locale groups them.
  std::string shown_gas = rows["Gas (simulated)"];
  std::erase(shown_gas, ',');
  EXPECT_EQ(shown_gas, gas) << rows.dump();
  EXPECT_EQ(rows["Network fee"].get<std::string>().rfind("~" + display_units(fee) + " MORV", 0), 0u) << rows.dump();
  EXPECT_EQ(rows["Of which burned"], "50%");
  EXPECT_EQ(tx["payer"], "");
  EXPECT_EQ(tx["granter"], "");
  EXPECT_EQ(tx["signers"], json::parse(R"([{"keyType":"/cosmos.crypto.secp256k1.PubKey","address":")" + own +
                                       R"(","sequence":"3","mode":1}])"));
  EXPECT_EQ(tx["signatures"], 1);
  EXPECT_EQ(tx["verifies"], true) << "the signature over chain " << kChainId << ", account 7";

  // Inclusion came on a later poll, and the dialog said so.
  EXPECT_GE(world.requests(hosts::core_host, kApi + "/tx/v1beta1/txs/" + core_node->hash()).size(), 3u);
  EXPECT_EQ(a["confirm"]["done"], "Confirmed on-chain ✓ — block 4242") << a["confirm"].dump();
  EXPECT_EQ(a["confirm"]["seen"].front(), "Submitted — confirming on-chain…") << a["confirm"].dump();
  EXPECT_EQ(a["review"]["violations"], json::array());
  EXPECT_EQ(a["confirm"]["violations"], json::array());
}
