// The pending-transaction banner, the payment records and a kept cash order
// with real key presses in the real window at 420 × 760, against loopback
// mocks of the Ethereum node, the bridge service and its funding desk. After
// each key the focus is somewhere a keyboard user can go on from, never the
// page's body: Return on a wrong password is refused in an alert, Return on
// Re-send leads into its review, Back returns to Re-send, Confirm to the note
// of what was sent; OK on a record that ended
// moves on to the next control; "I've paid the seller" keeps the focus while
// it is asked, and once the desk has it hands it to what the order says. The
// banner's live region holds its head, never its clock; a 68-character order
// id is shown whole with its copy control and widens nothing.
#include <gtest/gtest.h>

#include <morv/hosts.h>

#include <atomic>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/core_chain_mock.h"
#include "e2e/e2e_support.h"
#include "support/mock_eth_node.h"
#include "window_support.h"

using nlohmann::json;
namespace hosts = morv::hosts;

namespace {

const std::string kPassword = "payment keys password";
const std::string kOrderId = "ord-7f3a9c7f3a9c7f3a9c7f3a9c7f3a9c7f3a9c7f3a9c7f3a9c7f3a9c7f3a9c9c0d";
const std::string kPaid = "0x" + std::string(64, 'e');
const std::string kDesk = "/api/bridge/fund-with-cash";

// Ethereum JSON-RPC: one account with a nonce and balance, fee hints, and
// every raw transaction taken under its own hash. Transaction reads are not
// served (a record's status cannot be asked).
e2e::Handler eth_node(std::shared_ptr<std::atomic<int>> sent) {
  auto fixed = e2e::rpc({{"eth_chainId", R"("0x1")"},
                         {"eth_getTransactionCount", R"("0x9")"},
                         {"eth_getBalance", R"("0xde0b6b3a7640000")"},
                         {"eth_getCode", R"("0x")"},
                         {"eth_maxPriorityFeePerGas", R"("0x3b9aca00")"},
                         {"eth_getBlockByNumber", R"({"baseFeePerGas":"0x4a817c800"})"}});
  return [fixed, sent](const e2e::Request& r) {
    const auto call = json::parse(r.body, nullptr, false);
    if (!call.is_object() || call.value("method", "") != "eth_sendRawTransaction") return fixed(r);
    const auto tx = morv::test::decode_eth_tx(call["params"].at(0).get<std::string>());
    sent->fetch_add(1);
    return e2e::json_reply(json{{"jsonrpc", "2.0"}, {"id", call["id"]}, {"result", tx.hash}}.dump());
  };
}

// The funding desk: a quote, an order in progress with a long id, and a paid
// confirmation that fails once and then lands.
void serve_desk(e2e::World& world) {
  const std::string_view bridge = hosts::bridge_host;
  world.on(bridge, "GET", "/api/bridge/intake/manifest",
           e2e::json(R"({"supported_routes":[{"route_id":"a","source_asset":"BTC","target_asset":"BTC"}]})"));
  world.on(bridge, "GET", "/api/bridge/intake/price", e2e::json(R"({"status":"live","price_usd":50000})"));
  world.on(hosts::price_api_host, "GET", "/api/v3/simple/price",
           e2e::json(R"({"bitcoin":{"usd":50000,"aud":75000,"eur":46000,"gbp":40000}})"));
  world.on(bridge, "POST", kDesk + "/quote",
           e2e::json(R"({"public_status":"quote_ready_fund_with_cash","quote_id":"q-1",
    "btc_intake_address":"bc1qintake","expires_at":"2099-01-01T00:00:00Z","orders_enabled":true,"offers_considered":9,
    "best_offer":{"provider":"hodlhodl","fiat_methods":["PayID"]},"fiat_amount_exact":"150.00","fiat_currency":"AUD",
    "breakdown":[{"label":"You pay","value":"A$150.00 AUD"},{"label":"You receive","value":"≈ 0.0019 BTC","emphasis":true}]})"));
  const std::string order = R"({"order_id":")" + kOrderId + R"(","contract_value_fiat":"150.00","fiat_currency":"AUD",
    "payment_method":{"name":"PayID","details":"payid: seller@example.au"},"guidance":"","contract_status":")";
  auto paid = std::make_shared<std::atomic<bool>>(false);
  world.on(bridge, "POST", kDesk + "/order", e2e::json(order + R"(in_progress"})"));
  world.on(bridge, "GET", kDesk + "/order/" + kOrderId, [order, paid](const e2e::Request&) {
    return e2e::json_reply(order + (*paid ? "paid\"}" : "in_progress\"}"));
  });
  auto tries = std::make_shared<std::atomic<int>>(0);
  world.on(bridge, "POST", kDesk + "/order/" + kOrderId + "/paid", [order, paid, tries](const e2e::Request&) {
    if (tries->fetch_add(1) == 0) return e2e::json_reply(R"({"error":"upstream"})", 502);
    *paid = true;
    return e2e::json_reply(order + "paid\"}");
  });
}

}  // namespace

TEST(PaymentKeysEndToEnd, the_focus_follows_every_key_of_the_banner_the_records_and_a_kept_cash_order) {
  e2e::World world;
  if (!world.skip_reason().empty()) GTEST_SKIP() << world.skip_reason();
  e2e::serve_core_chain(world, e2e::kSendChainId);
  auto sent = std::make_shared<std::atomic<int>>(0);
  world.on(hosts::eth_rpc_host, "POST", "/", eth_node(sent));
  world.on(hosts::bridge_host, "POST", "/native-vault/*", e2e::json(R"({"message":"busy"})", 503));
  serve_desk(world);
  auto same_device = wintest::same_device(world.home());

  // A payment sent ten minutes ago that no block has shown yet: the banner
  // shows it from the next start on.
  wintest::Run first;
  first.data_home = world.home();
  first.setup_child = same_device;
  first.steps = {
      wintest::create_wallet_step("create", kPassword),
      wintest::page_step("track", e2e::kTrackStuckPayment + R"JS(
        const record = (payTx, nonce, extra) => ({payTx, rail: 'eth-cosmos', target: 'USDC', amount: '0.002', cosmos: 'bridge1x',
          owner: from, at: 1, nonce, chainId: '1', txs: [{hash: payTx, kind: 'payment'}], ...extra});
        localStorage.setItem('wallet.pendingVaultSettles', JSON.stringify([record('0x' + 'c'.repeat(64), '3', {phase: 'cancelled'}),
          record(')JS" + kPaid + R"JS(', '4', {phase: 'sent', landed: ')JS" +
                                      kPaid + R"JS('})]));
        return from;)JS"),
  };
  const wintest::Outcome one = wintest::run_in_window(first);
  ASSERT_TRUE(one.failure.empty()) << one.failure;
  ASSERT_TRUE(one.answers["track"].is_string()) << one.answers.dump();

  wintest::Run second;
  second.data_home = world.home();
  second.setup_child = same_device;
  second.screenshot = wintest::artifact("e2e-payment-keys.png");
  second.steps = {
      // A wrong password first: the refusal is read out, and the focus stays in the gate.
      wintest::page_step("locked", R"JS(
        await waitFor('.vault-gate[data-vault-state="locked"]', 'the locked gate');
        const field = byPlaceholder('password');
        type(field, 'not the password');
        field.focus();
        return true;)JS"),
      wintest::key_step("wrong password", "Return", R"JS(
        const alert = await waitFor(() => [...document.querySelectorAll('.vault-gate [role="alert"]')].find(e => e.textContent.trim()),
                                    'the refusal, read out');
        return {alert: alert.textContent, focus: describe(document.activeElement), body: document.activeElement === document.body};)JS"),
      wintest::page_step("banner", R"JS(
        await unlock(')JS" + kPassword +
                                       R"JS(');
        const banner = await waitFor('.pending-tx-banner', 'the pending-transaction banner');
        const resend = await waitFor(() => [...banner.querySelectorAll('button')].find(b => b.textContent.trim() === 'Re-send at a higher fee'),
                                     'the replacement offer');
        await waitFor(() => /Re-sending costs up to \d/.test(banner.textContent), 'the figure from the fee hints');
        resend.focus();
        return {live: [...banner.querySelectorAll('[role="status"], [role="alert"], [aria-live]')].map(e => e.textContent),
                rootRole: banner.getAttribute('role'), width: innerWidth, height: innerHeight};)JS"),
      wintest::key_step("re-send", "Return", wintest::focus_on(".pending-tx-review", "the replacement review") + R"JS(
        return {text: el.textContent};)JS"),
      wintest::tab_to("tab to back", "Back"),
      wintest::key_step("back", "Return",
                        wintest::focus_on(".pending-tx-banner button[name=\"speedup\"]", "Re-send") + R"JS(
        return {review: Boolean(document.querySelector('.pending-tx-review'))};)JS"),
      wintest::key_step("re-send again", "Return",
                        wintest::focus_on(".pending-tx-review", "the replacement review") + R"JS(
        return true;)JS"),
      wintest::tab_to("tab to confirm", "Confirm re-send"),
      wintest::key_step("confirm", "Return",
                        wintest::focus_on(".pending-tx-banner [role=\"status\"][tabindex=\"-1\"]", "the note") + R"JS(
        return {note: el.textContent};)JS"),
      // The records beside the swap: the one to retry shows its id whole with a copy control.
      wintest::page_step("records", R"JS(
        await click('Wallet');
        await waitFor('.card .amount', 'the balances');
        [...document.querySelectorAll('.summary-actions button')].find(b => b.textContent.trim() === 'Swap').focus();
        return true;)JS"),
      wintest::key_step("open the swap", "Return", R"JS(
        const tx = await waitFor('.modal .settle-tx', 'the record to retry');
        await waitFor('.modal .swap-settle-closed', 'the record that ended');
        const retry = [...document.querySelectorAll('.modal button')].find(b => b.textContent.trim() === 'Retry delivery');
        retry.focus();
        return {id: tx.querySelector('code').textContent, copy: tx.querySelector('.copy-btn')?.getAttribute('aria-label')};)JS"),
      wintest::key_step("retry", "Return", R"JS(
        const note = await waitFor(() => [...document.querySelectorAll('.modal .swap-settles [role="status"]')].find(e => /quote this id/.test(e.textContent)),
                                   'what the retry said');
        await waitFor(() => document.activeElement?.textContent.trim() === 'Retry delivery', 'the focus back on Retry delivery');
        return {note: note.textContent, focus: describe(document.activeElement)};)JS"),
      wintest::tab_to("tab to OK", "OK"),
      wintest::key_step("ok", "Return", R"JS(
        await waitFor(() => !document.querySelector('.modal .swap-settle-closed'), 'the record to go');
        const el = await waitFor(() => document.activeElement !== document.body && document.activeElement, 'the focus somewhere');
        return {focus: describe(el)};)JS"),
      wintest::key_step("close the swap", "Escape", R"JS(
        await waitFor(() => !document.querySelector('.modal'), 'the dialog to close');
        return true;)JS"),
      // A kept cash order.
      wintest::page_step("order", R"JS(
        await click('Fund');
        type(await waitFor(() => byPlaceholder('100'), 'the amount field'), '150');
        const cont = await waitFor(() => { const b = button('Continue to fund — get BTC'); return b && !b.disabled && b; }, 'Continue');
        // The page forgets any quote for an amount it has not settled yet; a person's click comes frames later.
        await painted();
        cont.click();
        await click('Place the order — pay cash, receive in wallet');
        const box = await waitFor('.fund-order[data-status="in_progress"]', 'the order in progress');
        const id = box.querySelector('.fund-order-id');
        const paid = button("I've paid the seller");
        paid.scrollIntoView({block: 'center'});
        await painted();
        paid.focus();
        return {id: id.textContent, title: id.getAttribute('title'), copy: Boolean(box.querySelector('[aria-label="copy the order id"]')),
                wide: document.documentElement.scrollWidth, idRight: Math.round(id.getBoundingClientRect().right),
                boxRight: Math.round(box.getBoundingClientRect().right)};)JS"),
      wintest::key_step("paid, the desk refusing", "Return", R"JS(
        const alert = await waitFor(() => [...document.querySelectorAll('[role="alert"]')].find(e => /do NOT pay again/.test(e.textContent)), 'the warning');
        await waitFor(() => document.activeElement?.textContent.trim() === "I've paid the seller", 'the focus back on the button');
        return {alert: alert.textContent};)JS"),
      wintest::key_step("paid", "Return",
                        wintest::focus_on(".fund-order [role=\"status\"]", "what the order says") + R"JS(
        return {said: el.textContent, violations: window.__violations};)JS"),
  };
  const wintest::Outcome two = wintest::run_in_window(second);
  ASSERT_TRUE(two.failure.empty()) << two.failure << "\nrequests:\n" << world.log();
  const json& a = two.answers;

  EXPECT_EQ(a["wrong password"]["alert"], "wrong password") << a.dump();
  EXPECT_EQ(a["wrong password"]["body"], false) << a.dump();

  // The banner is no live region itself; its head is, and holds no clock.
  const json& banner = a["banner"];
  EXPECT_EQ(banner["width"], 420) << banner.dump();
  EXPECT_TRUE(banner["rootRole"].is_null()) << banner.dump();
  EXPECT_EQ(banner["live"].size(), 2u) << banner.dump();
  for (const auto& text : banner["live"])
    EXPECT_EQ(text.get<std::string>().find("min ago"), std::string::npos) << banner.dump();
  EXPECT_NE(banner["live"][0].get<std::string>().find("A transaction has not confirmed yet"), std::string::npos)
      << banner.dump();

  EXPECT_NE(a["re-send"].value("text", "").find("Confirm re-send"), std::string::npos) << a.dump();
  ASSERT_EQ(a["tab to back"].value("done", false), true) << a.dump();
  EXPECT_EQ(a["back"]["review"], false) << a.dump();
  ASSERT_EQ(a["tab to confirm"].value("done", false), true) << a.dump();
  EXPECT_EQ(a["confirm"].value("note", "").rfind("Replacement sent at nonce 7", 0), 0u) << a.dump();
  EXPECT_EQ(sent->load(), 1);

  EXPECT_EQ(a["open the swap"]["id"], kPaid) << a.dump();
  EXPECT_EQ(a["open the swap"]["copy"], "copy the transaction id");
  EXPECT_NE(a["retry"].value("note", "").find("quote this id to support: " + kPaid), std::string::npos) << a.dump();
  ASSERT_EQ(a["tab to OK"].value("done", false), true) << a.dump();
  EXPECT_EQ(a["ok"]["focus"]["inDialog"], true) << a.dump();

  const json& order = a["order"];
  EXPECT_EQ(order["id"], kOrderId) << order.dump();
  EXPECT_EQ(order["title"], kOrderId);
  EXPECT_EQ(order["copy"], true);
  EXPECT_LE(order["wide"].get<int>(), 420) << order.dump();
  EXPECT_LE(order["idRight"].get<int>(), order["boxRight"].get<int>()) << order.dump();
  EXPECT_NE(a["paid, the desk refusing"].value("alert", "").find("do NOT pay again"), std::string::npos) << a.dump();
  EXPECT_NE(a["paid"].value("said", "").find("Waiting for the seller to release the Bitcoin"), std::string::npos)
      << a.dump();
  EXPECT_EQ(a["paid"]["violations"], json::array());
}
