// A swap end to end: the real program in the real window prices MORV against
// USDC from the core chain's backing ratio, reviews the swap on core through
// the native client, has it signed and broadcast to the mock core node under
// its real host name, and records both legs in the account's cost-basis file
// in the data directory. What the node receives is read with an independent
// decoder.
#include <gtest/gtest.h>

#include <morv/hosts.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/core_chain_mock.h"
#include "e2e/e2e_support.h"
#include "window_support.h"

using nlohmann::json;
namespace fs = std::filesystem;
namespace hosts = morv::hosts;

namespace {

const std::string kPassword = "end to end password";
const std::string kChainId = "morv-e2e-1";
// The bridge can deliver USDC from its inventory.
const std::string kCapability = R"({"pairs":[],"detail":{"USDC":{"delivery":"inventory_voucher","deliverable":true}}})";

json decode(const std::string& tx_bytes, const std::string& prefix) {
  return json::parse(e2e::run_tool(
      {MORV_NODE, MORV_SOURCE_DIR "/ui/tests/native/decode_send_tx.mjs", tx_bytes, kChainId, "7", prefix}));
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(SwapEndToEnd, a_quoted_morv_swap_is_paid_on_core_as_reviewed_and_both_legs_land_in_the_basis_file) {
  e2e::World world;
  if (!world.skip_reason().empty()) GTEST_SKIP() << world.skip_reason();
  const auto core_node = e2e::serve_core_chain(world, kChainId);
  // MORV is priced by the backing ratio (1.5 USD); other queries get the fee parameters.
  world.on(hosts::core_host, "GET", "/rpc/abci_query", [](const e2e::Request& r) {
    return r.target.find("BackingRatio") != std::string::npos
               ? e2e::json_reply(R"({"result":{"response":{"code":0,"value":"CgMxLjU="}}})")
               : e2e::json_reply(R"({"result":{"response":{"code":0,"value":"Cg4IARIFdW1vcnYaAzAuNQ=="}}})");
  });
  world.on(hosts::bridge_host, "POST", "/native-vault/swap-capability", e2e::json(kCapability));

  wintest::Run run;
  run.data_home = world.home();
  fs::create_directories(MORV_ARTIFACT_DIR);
  run.screenshot = std::string(MORV_ARTIFACT_DIR) + "/e2e-swap-paid.png";
  run.steps = {
      wintest::create_wallet_step("create", kPassword),
      wintest::page_step("quote", R"JS(
        await click('Wallet');
        const swap = await waitFor(() => { const b = document.querySelector('button[title^="quote any swap"]');
          return b && !b.disabled && b; }, 'the Swap action');
        swap.click();
        // The real dialog, not the stand-in shown while its module loads.
        const dialog = await waitFor(() => document.querySelector('.modal .swap-pay')?.closest('.modal'), 'the swap dialog');
        const morv = await waitFor(() => [...dialog.querySelectorAll('.swap-pay button')]
          .find(b => b.textContent.trim() === 'MORV' && !b.disabled), 'the MORV chip');
        morv.click();
        await waitFor(() => dialog.querySelector('.swap-mode[data-mode="core"]'),
                      () => 'the core route, not ' + dialog.querySelector('.swap-mode')?.dataset.mode);
        await waitFor(() => dialog.querySelector('.swap-receive .chip-on')?.textContent === 'USDC', 'USDC as the target');
        type(await waitFor('[aria-label="Amount (MORV)"]', 'the amount'), '2');
        const out = await waitFor('.swap-quote-out-amt', () => 'the estimate, not ' + dialog.textContent);
        await click('Review conversion');
        await waitFor(() => button('Convert — pay 2 MORV for USDC'),
                      () => 'the reviewed swap, not ' + dialog.textContent);
        const rows = {};
        for (const row of dialog.querySelectorAll('.swap-route > div, .fee-box > div'))
          if (row.children.length === 2) rows[row.children[0].textContent] = row.children[1].textContent;
        return {out: out.textContent, rows, violations: window.__violations};)JS"),
      wintest::page_step("pay", R"JS(
        await click('Convert — pay 2 MORV for USDC');
        const result = await waitFor('.modal [role="status"] > span', 'the payment result');
        // The account's cost-basis file, read back through the native side.
        const words = [...document.querySelector('dd.mono[title^="morv1"]').title.slice(5, -6)]
          .map(c => 'qpzry9x8gf2tvdw0s3jn54khce6mua7l'.indexOf(c));
        let acc = 0, bits = 0, key = '';
        for (const w of words) { acc = (acc << 5) | w; bits += 5;
          if (bits >= 8) { bits -= 8; key += ((acc >> bits) & 0xff).toString(16).padStart(2, '0'); } }
        let ledger = [];
        for (; ledger.length < 2; await sleep(50)) {
          if (Date.now() > __waitEnd) throw new Error('timed out waiting for both legs in the cost basis');
          const text = await window.__MORV_IPC__.invoke('basis_load', {key});
          ledger = text ? JSON.parse(text) : [];
        }
        return {result: result.textContent, key, ledger, violations: window.__violations};)JS"),
  };
  const wintest::Outcome out = wintest::run_in_window(run);
  ASSERT_TRUE(out.failure.empty()) << out.failure << "\nrequests:\n" << world.log();
  const json& a = out.answers;
  ASSERT_TRUE(a["create"].is_string()) << a.dump();
  ASSERT_TRUE(a["quote"].contains("rows")) << a.dump() << "\nrequests:\n" << world.log();
  ASSERT_TRUE(a["pay"].contains("ledger")) << a.dump() << "\nrequests:\n" << world.log();
  const std::string phrase = a["create"];
  const std::string own = wintest::core_address(phrase, 0);

  // Quoted: 2 MORV at 1.5 USD for USDC at its 1 USD anchor.
  EXPECT_EQ(a["quote"]["out"], "3") << a["quote"].dump();
  EXPECT_EQ(a["quote"]["rows"]["Rate"], "1 MORV ≈ 1.5 USDC") << a["quote"].dump();

  // Paid: one broadcast, with the session's key, of exactly the reviewed swap.
  const auto posts = world.requests(hosts::core_host, e2e::kCoreApi + "/tx/v1beta1/txs");
  ASSERT_EQ(posts.size(), 1u) << world.log();
  EXPECT_EQ(posts[0].header("X-API-Key"), "tok-e2e");
  const std::string tx_bytes = json::parse(posts[0].body).at("tx_bytes");
  const json tx = decode(tx_bytes, "morv");
  // The same key under the bridge prefix: where the USDC is to be credited.
  const std::string bridge_own = decode(tx_bytes, "bridge")["signers"][0]["address"];
  ASSERT_EQ(bridge_own.rfind("bridge1", 0), 0u) << bridge_own;
  // 1% under the 3 USDC estimate is the least accepted.
  EXPECT_EQ(tx["messages"], json::parse(R"([{"typeUrl":"/morv.swap.v1.MsgSwapToBridge","fields":[[1,")" + own +
                                        R"("],[2,"2000000"],[3,"USDC"],[4,")" + bridge_own + R"("],[5,"2970000"]]}])"))
      << tx.dump();
  EXPECT_EQ(tx["signers"][0]["address"], own);
  EXPECT_EQ(tx["signers"][0]["sequence"], "3");
  EXPECT_EQ(tx["verifies"], true) << "the signature over chain " << kChainId << ", account 7";
  std::string shown_gas = a["quote"]["rows"].value("Gas", "");
  std::erase(shown_gas, ',');
  EXPECT_EQ(shown_gas, tx["gas"]) << a["quote"].dump();
  EXPECT_NE(a["pay"]["result"].get<std::string>().find("MORV"), std::string::npos) << a["pay"].dump();

  // Recorded: the disposal of 2 MORV and the acquisition of 3 USDC at 3 USD,
  // both under the broadcast's hash, in the account's file in the data directory.
  const std::string key = wintest::account_id_hex(phrase, 0);
  ASSERT_FALSE(key.empty());
  EXPECT_EQ(a["pay"]["key"], key);
  fs::path file;
  for (const auto& e : fs::recursive_directory_iterator(world.home()))
    if (e.path().filename() == key + ".json" && e.path().parent_path().filename() == "basis") file = e.path();
  ASSERT_FALSE(file.empty()) << "no basis/" << key << ".json under " << world.home();
  const json ledger = json::parse(read_file(file));
  EXPECT_EQ(ledger, a["pay"]["ledger"]);
  ASSERT_EQ(ledger.size(), 2u) << ledger.dump();
  EXPECT_EQ(ledger[0]["denom"], "umorv");
  EXPECT_EQ(ledger[0]["amount"], -2);
  EXPECT_EQ(ledger[0]["kind"], "swap");
  EXPECT_EQ(ledger[0]["ref"], core_node->hash());
  EXPECT_EQ(ledger[1]["denom"], "uusdc");
  EXPECT_EQ(ledger[1]["amount"], 3);
  EXPECT_EQ(ledger[1]["costUsd"], 3);
  EXPECT_EQ(ledger[1]["kind"], "swap");
  EXPECT_EQ(ledger[1]["ref"], core_node->hash());
  EXPECT_EQ(a["quote"]["violations"], json::array());
  EXPECT_EQ(a["pay"]["violations"], json::array());
}
