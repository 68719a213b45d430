// The send dialog with real key presses in the real window at 420 × 760,
// against the mock core chain node, whose broadcast is held until the page
// lets it go: so the send is in flight for as long as the test needs, however
// fast or slow the machine. After each key the focus is somewhere a keyboard
// user can go on from: Return on Review leads to the review, Return on
// Confirm keeps the focus on the button while it signs, Escape then says why
// the dialog waits, the outcome takes the focus inside the dialog's visible
// area, and Escape once it is there closes the dialog and gives the focus
// back to Send. A balance of 10^25 base units does not widen the page. Lock,
// unlock and "+" with real keys leave the focus where each led.
#include <gtest/gtest.h>

#include <morv/hosts.h>

#include <chrono>
#include <condition_variable>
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

const std::string kPassword = "keys password";

// Opened by the page (a request to the mock), or after a limit that only a
// truly stuck run reaches, so the mock's threads always end.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::minutes(4), [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Script: waits for the focus on `selector` and answers whether it is inside
// the window and the dialog's visible area (`inView`); `el` is it.
std::string focus_in_view(const std::string& selector, const std::string& what) {
  return wintest::focus_on(selector, what) + R"JS(
        await painted();
        const r = el.getBoundingClientRect(), box = document.querySelector('.modal').getBoundingClientRect();
        const inView = r.top >= Math.max(0, box.top) - 1 && r.bottom <= Math.min(innerHeight, box.bottom) + 1;)JS";
}

}  // namespace

TEST(KeysEndToEnd, the_focus_follows_every_key_of_a_send_and_escape_says_why_it_waits) {
  e2e::World world;
  if (!world.skip_reason().empty()) GTEST_SKIP() << world.skip_reason();
  const auto seen = e2e::serve_core_chain(world, e2e::kSendChainId);
  const std::string& api = e2e::kCoreApi;
  world.on(hosts::core_host, "GET", api + "/bank/v1beta1/balances/*",
           e2e::json(
               R"({"balances":[{"denom":"umorv","amount":"10000000000000000000000000"}],"pagination":{"total":"1"}})"));
  auto gate = std::make_shared<Gate>();
  world.on(hosts::core_host, "POST", api + "/tx/v1beta1/txs", [seen, gate](const e2e::Request& r) {
    gate->wait();
    const std::string hash = e2e::tx_hash_of(r.body);
    seen->set(hash);
    return e2e::json_reply(R"({"tx_response":{"txhash":")" + hash + R"(","code":0,"raw_log":""}})");
  });
  world.on(hosts::core_host, "GET", "/e2e/release", [gate](const e2e::Request&) {
    gate->open();
    return e2e::json_reply("{}");
  });

  wintest::Run run;
  run.data_home = world.home();
  run.screenshot = wintest::artifact("e2e-keys-send.png");
  run.steps = {
      wintest::create_wallet_step("create", kPassword),
      wintest::page_step("wallet", R"JS(
        await click('Wallet');
        const amount = await waitFor(() => { const a = document.querySelector('.card[data-chain="morv"] .amount');
          return a && /10,000,000,000,000,000,000/.test(a.textContent) && a; }, 'the large balance');
        await painted();
        const send = [...document.querySelectorAll('.summary-actions button')].find(b => b.textContent.trim() === 'Send');
        send.focus();
        return {wide: document.documentElement.scrollWidth, window: innerWidth, height: innerHeight,
                amountRight: Math.round(amount.getBoundingClientRect().right),
                cardRight: Math.round(amount.closest('.card').getBoundingClientRect().right)};)JS"),
      wintest::key_step("open", "Return",
                        R"JS(
        await waitFor(() => /balance: 10,000,000,000,000,000,000 MORV/.test(document.querySelector('.modal')?.textContent),
                      () => 'the send dialog, not ' + document.querySelector('.modal')?.textContent);
        const dialog = document.querySelector('.modal');
        type(dialog.querySelector('[aria-label="To"]'), 'morv1nope');
        type(dialog.querySelector('[aria-label="Amount"]'), '1.2.3');
        const said = await waitFor(() => { const t = [...dialog.querySelectorAll('[role="status"]')].map(e => e.textContent).join(' | ');
          return /Use a valid morv address/.test(t) && /Enter a positive amount/.test(t) && t; }, 'the hints');
        type(dialog.querySelector('[aria-label="To"]'), ')JS" +
                            e2e::kSendTo + R"JS(');
        type(dialog.querySelector('[aria-label="Amount"]'), '1.5');
        await waitFor(() => !/Use a valid|Enter a positive/.test(dialog.textContent), 'the hints to go');
        dialog.querySelector('[aria-label="Memo (optional)"]').focus();
        return {said};)JS"),
      wintest::tab_to("tab to review", "Review send"),
      wintest::key_step("review", "Return", focus_in_view(".modal .fee-box", "the review") + R"JS(
        return {inView, text: el.textContent};)JS"),
      wintest::tab_to("tab to confirm", "Confirm — send 1.5 MORV"),
      wintest::key_step("confirm", "Return", R"JS(
        const el = await waitFor(() => document.activeElement?.textContent.trim() === 'Broadcasting…' && document.activeElement,
                                 () => 'the focus on Broadcasting…, not ' + JSON.stringify(describe(document.activeElement)));
        return {at: describe(el), disabled: el.getAttribute('aria-disabled')};)JS"),
      wintest::key_step("escape while it signs", "Escape", R"JS(
        const note = await waitFor(() => [...document.querySelectorAll('.modal [role="status"]')].find(e => /Still sending/.test(e.textContent)),
                                   'the reason the dialog stays');
        return {note: note.textContent, open: Boolean(document.querySelector('.modal')), focus: describe(document.activeElement)};)JS"),
      wintest::page_step("outcome", R"JS(
        await fetch('https://)JS" + std::string(hosts::core_host) +
                                        R"JS(/e2e/release');)JS" + focus_in_view(".modal .send-result", "the result") +
                                        R"JS(
        return {inView, text: el.querySelector('span').textContent, hash: Boolean(el.querySelector('.tx-copy')),
                note: [...document.querySelectorAll('.modal .live-hint')].map(e => e.textContent).join('')};)JS"),
      wintest::key_step("escape with the outcome", "Escape", R"JS(
        await waitFor(() => !document.querySelector('.modal'), 'the dialog to close');
        return {focus: describe(document.activeElement)};)JS"),
      wintest::key_step("open again", "Return", R"JS(
        const line = await waitFor(() => document.querySelector('.modal .send-result > span'), 'the outcome, kept');
        return {line: line.textContent, violations: window.__violations};)JS"),
  };
  const wintest::Outcome out = wintest::run_in_window(run);
  ASSERT_TRUE(out.failure.empty()) << out.failure;
  const json& a = out.answers;
  ASSERT_TRUE(a["create"].is_string()) << a.dump();

  // The large balance wraps inside its card: the page is as wide as the window.
  const json& wallet = a["wallet"];
  EXPECT_EQ(wallet["window"], 420) << wallet.dump();
  EXPECT_EQ(wallet["height"], 760) << wallet.dump();
  EXPECT_LE(wallet["wide"].get<int>(), 420) << wallet.dump();
  EXPECT_LE(wallet["amountRight"].get<int>(), wallet["cardRight"].get<int>()) << wallet.dump();

  EXPECT_NE(a["open"]["said"].get<std::string>().find("Use a valid morv address for MORV Core."), std::string::npos)
      << a.dump();
  ASSERT_EQ(a["tab to review"].value("done", false), true) << a.dump();
  EXPECT_EQ(a["review"]["inView"], true) << a["review"].dump();
  ASSERT_EQ(a["tab to confirm"].value("done", false), true) << a.dump();
  EXPECT_EQ(a["confirm"]["disabled"], "true") << a["confirm"].dump();
  EXPECT_EQ(a["confirm"]["at"]["inDialog"], true);

  // Escape while it signs: the dialog stays, says why, and the focus stays on the button.
  const json& held = a["escape while it signs"];
  EXPECT_EQ(held["note"], "Still sending — Escape closes this dialog once the send has an outcome.") << held.dump();
  EXPECT_EQ(held["open"], true);
  EXPECT_EQ(held["focus"]["label"], "Broadcasting…") << held.dump();

  // The outcome has the focus and is in view; the hold is over.
  const json& outcome = a["outcome"];
  EXPECT_EQ(outcome["text"], "Submitted — confirming on-chain…") << outcome.dump();
  EXPECT_EQ(outcome["inView"], true) << outcome.dump();
  EXPECT_EQ(outcome["hash"], true);
  EXPECT_EQ(outcome["note"], "");

  // Escape now closes it, back on Send; Return opens it again with the outcome.
  EXPECT_EQ(a["escape with the outcome"]["focus"]["label"], "Send") << a.dump();
  EXPECT_EQ(a["escape with the outcome"]["focus"]["inDialog"], false);
  EXPECT_NE(a["open again"].value("line", "").find("on-chain"), std::string::npos) << a.dump();
  EXPECT_EQ(a["open again"]["violations"], json::array());

  // One broadcast.
  EXPECT_EQ(world.requests(hosts::core_host, api + "/tx/v1beta1/txs").size(), 1u) << world.log();
}

// Lock, unlock and a new account with real keys: Return on Lock leaves the
// focus in the gate's password field, the password typed and Return put it on
// the current tab once the gate goes, and Return on "+" hands it to the
// account list once the account is added, with the new account shown.
TEST(KeysEndToEnd, the_focus_follows_lock_unlock_and_a_new_account) {
  e2e::World world;
  if (!world.skip_reason().empty()) GTEST_SKIP() << world.skip_reason();
  const std::string password = "lockkeyspass";

  wintest::Run run;
  run.data_home = world.home();
  run.screenshot = wintest::artifact("e2e-keys-lock.png");
  run.steps = {
      wintest::create_wallet_step("create", password),
      wintest::page_step("to lock", R"JS(
        const lock = await waitFor(() => document.querySelector('button[aria-label^="Lock"]'), 'the Lock button');
        lock.focus();
        return describe(document.activeElement);)JS"),
      wintest::key_step("lock", "Return",
                        wintest::focus_on(".vault-gate input[type=\"password\"]", "the password field") +
                            R"JS(
        return describe(el);)JS"),
      // Typed key by key, then Return.
      wintest::key_step("unlock", "l o c k k e y s p a s s Return",
                        wintest::focus_on(".nav [aria-current=\"page\"]", "the current tab") + R"JS(
        return {at: describe(el), gate: Boolean(document.querySelector('.vault-gate'))};)JS"),
      wintest::tab_to("tab to add", "+"),
      wintest::key_step("add", "Return", R"JS(
        const sel = await waitFor(() => { const s = document.querySelector('.account-select');
          return s && s.options.length === 2 && s.value === '1' && document.activeElement === s && s; },
          () => 'the new account, focused, not ' + JSON.stringify(describe(document.activeElement)));
        return {at: describe(sel), options: [...sel.options].map(o => o.textContent)};)JS"),
  };
  const wintest::Outcome out = wintest::run_in_window(run);
  ASSERT_TRUE(out.failure.empty()) << out.failure;
  const json& a = out.answers;
  ASSERT_TRUE(a["create"].is_string()) << a.dump();
  EXPECT_EQ(a["to lock"]["label"], "Lock — lock the device vault") << a.dump();
  EXPECT_EQ(a["lock"]["tag"], "input") << a.dump();
  EXPECT_EQ(a["unlock"]["at"]["label"], "Portfolio") << a.dump();
  EXPECT_EQ(a["unlock"]["gate"], false) << a.dump();
  ASSERT_EQ(a["tab to add"].value("done", false), true) << a.dump();
  EXPECT_EQ(a["add"]["at"]["account"], true) << a.dump();
  EXPECT_EQ(a["add"]["options"], json::array({"Account 1", "Account 2"})) << a.dump();
}
