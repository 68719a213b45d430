// A payment record an earlier release gave up as dropped, in the real window
// against a loopback Ethereum node read by the real eth_tx_status: while the
// node knows none of its transactions and its nonce is not spent, the record
// says the payment is not seen by the node and never "You can pay again";
// once the node reports the payment mined with status 0x1, the next unlock
// reopens the record and asks its delivery with that payment, and nothing is
// paid again.
#include <gtest/gtest.h>

#include <morv/hosts.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/core_chain_mock.h"
#include "e2e/e2e_support.h"
#include "window_support.h"

using nlohmann::json;
namespace hosts = morv::hosts;

namespace {

const std::string kPassword = "payment fate password";
const std::string kPaid = "0x" + std::string(64, 'd');
const std::string kVault = "0x" + std::string(40, 'c');
const std::string kBlock = "0x" + std::string(64, 'b');

// The node: the owner's nonce is 4 for mined and waiting transactions alike
// (nothing spent it); the payment is unknown until `mined`, then in block
// 0x10 with status 0x1. Every raw transaction sent is counted.
struct EthNode {
  std::atomic<bool> mined{false};
  std::atomic<int> sent{0};
  std::mutex mutex;
  std::string owner;  // lower case, once known

  e2e::Handler handler() {
    return [this](const e2e::Request& r) {
      const auto call = json::parse(r.body, nullptr, false);
      const std::string method = call.is_object() ? call.value("method", "") : "";
      json result;
      if (method == "eth_chainId") {
        result = "0x1";
      } else if (method == "eth_getTransactionCount") {
        result = "0x4";
      } else if (method == "eth_getBalance") {
        result = "0xde0b6b3a7640000";
      } else if (method == "eth_getCode") {
        result = "0x";
      } else if (method == "eth_maxPriorityFeePerGas") {
        result = "0x3b9aca00";
      } else if (method == "eth_getBlockByNumber") {
        result = {{"baseFeePerGas", "0x4a817c800"}};
      } else if (method == "eth_getTransactionByHash") {
        std::lock_guard lock(mutex);
        if (mined)
          result = {{"hash", kPaid},    {"from", owner},       {"nonce", "0x4"},
                    {"to", kVault},     {"value", "0x0"},      {"input", "0x"},
                    {"chainId", "0x1"}, {"blockHash", kBlock}, {"blockNumber", "0x10"}};
      } else if (method == "eth_getTransactionReceipt") {
        if (mined)
          result = {{"transactionHash", kPaid}, {"blockHash", kBlock}, {"blockNumber", "0x10"}, {"status", "0x1"}};
      } else if (method == "eth_sendRawTransaction") {
        sent.fetch_add(1);
        return e2e::json_reply(
            json{{"jsonrpc", "2.0"}, {"id", call["id"]}, {"error", {{"code", -32000}, {"message", "refused"}}}}.dump());
      } else {
        return e2e::json_reply(
            json{{"jsonrpc", "2.0"}, {"id", call["id"]}, {"error", {{"code", -32601}, {"message", "no"}}}}.dump());
      }
      return e2e::json_reply(json{{"jsonrpc", "2.0"}, {"id", call["id"]}, {"result", result}}.dump());
    };
  }
};

// Opens the swap dialog from the Wallet page and waits for its records.
const std::string kOpenRecords = R"JS(
        await click('Wallet');
        await waitFor('.card .amount', 'the balances');
        [...document.querySelectorAll('.summary-actions button')].find(b => b.textContent.trim() === 'Swap').click();
        await waitFor('.modal', 'the swap dialog');)JS";

}  // namespace

TEST(PaymentFateEndToEnd,
     a_payment_given_up_as_dropped_is_not_seen_until_the_node_mines_it_and_then_is_delivered_once) {
  e2e::World world;
  if (!world.skip_reason().empty()) GTEST_SKIP() << world.skip_reason();
  e2e::serve_core_chain(world, e2e::kSendChainId);
  auto node = std::make_shared<EthNode>();
  world.on(hosts::eth_rpc_host, "POST", "/", node->handler());
  world.on(hosts::eth_backup_rpc_host, "POST", "/", node->handler());
  world.on(hosts::bridge_host, "POST", "/native-vault/eth-vault-swap-to-cosmos",
           e2e::json(R"({"status":"delivered","target_denom":"uusdc","output_base":"4000000","delivery_form":""})"));
  auto same_device = wintest::same_device(world.home());

  // The record as the earlier release left it: "dropped" on one answer of the node.
  wintest::Run first;
  first.data_home = world.home();
  first.setup_child = same_device;
  first.steps = {
      wintest::create_wallet_step("create", kPassword),
      wintest::page_step("store", R"JS(
        const from = await window.__MORV_IPC__.invoke('eth_address', {});
        localStorage.setItem('wallet.pendingVaultSettles', JSON.stringify([{payTx: ')JS" +
                                      kPaid +
                                      R"JS(', rail: 'eth-cosmos',
          target: 'USDC', amount: '0.002', cosmos: 'bridge1x', owner: from, at: 1, nonce: '4', chainId: '1',
          phase: 'dropped', txs: [{hash: ')JS" +
                                      kPaid +
                                      R"JS(', kind: 'payment'}]}]));
        return from;)JS"),
  };
  const wintest::Outcome one = wintest::run_in_window(first);
  ASSERT_TRUE(one.failure.empty()) << one.failure;
  ASSERT_TRUE(one.answers["store"].is_string()) << one.answers.dump();
  {
    std::lock_guard lock(node->mutex);
    node->owner = one.answers["store"].get<std::string>();
    for (char& c : node->owner) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }

  // The node knows none of its transactions and nothing spent its nonce: not seen, never "pay again".
  wintest::Run second;
  second.data_home = world.home();
  second.setup_child = same_device;
  second.screenshot = wintest::artifact("e2e-payment-not-seen.png");
  second.steps = {
      wintest::page_step("not seen", R"JS(
        await unlock(')JS" + kPassword + R"JS(');)JS" +
                                         kOpenRecords + R"JS(
        // The record once no status check of it is under way (its button reads "Checking…" meanwhile).
        const box = await waitFor(() => [...document.querySelectorAll('.modal .swap-settle')].find(e => /is not seen by the node/.test(e.textContent) &&
                                    [...e.querySelectorAll('button')].some(b => b.textContent.trim() === 'Check status')),
                                  'the record, not seen by the node, with no check under way');
        return {text: box.textContent, stored: JSON.parse(localStorage.getItem('wallet.pendingVaultSettles'))[0].phase,
                checks: [...box.querySelectorAll('button')].map(b => b.textContent.trim())};)JS"),
  };
  const wintest::Outcome two = wintest::run_in_window(second);
  ASSERT_TRUE(two.failure.empty()) << two.failure << "\nrequests:\n" << world.log();
  const json& seen = two.answers["not seen"];
  EXPECT_EQ(seen.value("text", "").find("You can pay again"), std::string::npos) << seen.dump();
  EXPECT_EQ(seen["stored"], "unseen") << seen.dump();
  EXPECT_NE(seen["checks"].dump().find("Check status"), std::string::npos) << seen.dump();
  EXPECT_NE(seen["checks"].dump().find("Ask the service"), std::string::npos) << seen.dump();
  EXPECT_TRUE(world.requests(hosts::bridge_host, "/native-vault/eth-vault-swap-to-cosmos").empty());

  // The payment is mined after all: the next unlock reopens the record and asks its delivery with it.
  node->mined = true;
  wintest::Run third;
  third.data_home = world.home();
  third.setup_child = same_device;
  third.steps = {
      wintest::page_step("mined", R"JS(
        await unlock(')JS" + kPassword +
                                      R"JS(');
        await waitFor(() => localStorage.getItem('wallet.pendingVaultSettles') === '[]', 'the record to be delivered and go');
        return true;)JS"),
  };
  const wintest::Outcome three = wintest::run_in_window(third);
  ASSERT_TRUE(three.failure.empty()) << three.failure << "\nrequests:\n" << world.log();
  const auto asked = world.requests(hosts::bridge_host, "/native-vault/eth-vault-swap-to-cosmos");
  ASSERT_FALSE(asked.empty()) << world.log();
  for (const auto& r : asked) EXPECT_EQ(json::parse(r.body).value("pay_tx", ""), kPaid) << r.body;
  EXPECT_EQ(node->sent.load(), 0) << "nothing is paid again";
}
