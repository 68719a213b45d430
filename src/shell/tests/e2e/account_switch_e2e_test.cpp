// An account switch around a reviewed send, with real key presses in the real
// window. While the send dialog is open it is modal: Tab and Shift+Tab cycle
// inside it and never reach the header's account select, so the account the
// review names cannot change under it, and Confirm, pressed from the keyboard,
// signs exactly that account; its result takes the focus. Once the send has
// that outcome Escape closes the dialog; the account is switched from the
// keyboard (Shift+Tab to the select, an arrow key); the
// dialog opened again holds no review, names the new account, and its own
// review signs the new account. What the mock node received is read with an
// independent decoder.
#include <gtest/gtest.h>

#include <morv/hosts.h>

#include <string>

#include <nlohmann/json.hpp>

#include "e2e/core_chain_mock.h"
#include "e2e/e2e_support.h"
#include "window_support.h"

using nlohmann::json;
namespace hosts = morv::hosts;

namespace {

const std::string kPassword = "account switch password";
const std::string& kChainId = e2e::kSendChainId;
const std::string& kTo = e2e::kSendTo;
const std::string& kApi = e2e::kCoreApi;

// Opens the Wallet tab's send dialog and reviews a send of `amount`; answers
// the dialog's account line and whether it shows a review.
std::string review_send(const std::string& amount) {
  return e2e::kOpenSendDialog + R"JS(
        const fresh = {reviewed: Boolean(dialog.querySelector('.fee-box')), review: Boolean(button('Review send'))};
        type(dialog.querySelector('[aria-label="To"]'), ')JS" +
         kTo + R"JS(');
        type(dialog.querySelector('[aria-label="Amount"]'), ')JS" +
         amount + R"JS(');
        await click('Review send');
        await waitFor('.fee-box', 'the reviewed fee');
        await waitFor(() => button('Confirm — send )JS" +
         amount + R"JS( MORV'), 'the confirm button');
        const vault = [...dialog.querySelectorAll('.send-identity *')].map(e => e.textContent).join(' ');
        window.__reviewed = document.querySelector('[data-account]').dataset.account;
        return {fresh, vault, account: window.__reviewed};)JS";
}

// Presses `keys` until the focus has gone round the dialog back to where it
// started (at most 60 presses), collecting what was focused under `global`.
wintest::Step cycle_step(std::string name, std::string keys, const std::string& global) {
  return wintest::key_step(std::move(name), std::move(keys), R"JS(
        const el = await focusMoved();
        const c = window.)JS" + global + " = window." + global + R"JS( || {els: [], seen: []};
        c.els.push(el);
        c.seen.push(describe(el));
        return {done: c.els.length > 1 && el === c.els[0], seen: c.seen};)JS",
                           60);
}

// Whether the dialog's account line names `address` (shortened in the middle).
bool names(const json& step, const std::string& address) {
  const std::string line = step.value("vault", "");
  return address.size() > 20 && line.find(address.substr(0, 12)) != std::string::npos &&
         line.find(address.substr(address.size() - 8)) != std::string::npos;
}

// The sender of a broadcast body, decoded independently, or the decoder's answer.
json decoded(const e2e::Request& post) {
  const json body = json::parse(post.body);
  return json::parse(e2e::run_tool({MORV_NODE, MORV_SOURCE_DIR "/ui/tests/native/decode_send_tx.mjs",
                                    body.at("tx_bytes").get<std::string>(), kChainId, "7", "morv"}));
}

}  // namespace

TEST(AccountSwitchEndToEnd,
     keys_cannot_reach_the_account_behind_a_reviewed_send_and_a_switch_after_it_needs_a_new_review) {
  e2e::World world;
  if (!world.skip_reason().empty()) GTEST_SKIP() << world.skip_reason();
  const auto core_node = e2e::serve_core_chain(world, kChainId);

  wintest::Run run;
  run.data_home = world.home();
  run.screenshot = wintest::artifact("e2e-account-switch.png");
  run.steps = {
      wintest::create_wallet_step("create", kPassword),
      wintest::page_step("second account", R"JS(
        await click('+');
        const sel = await waitFor(() => { const s = document.querySelector('.account-select');
          return s && s.options.length === 2 && s.value === '1' && !s.disabled && s; }, 'the second account, active');
        return {options: [...sel.options].map(o => o.textContent)};)JS"),
      wintest::page_step("review", review_send("1.5")),
      // Tab from the dialog's first control until the focus comes back to it.
      cycle_step("tab cycle", "Tab", "__cycle"),
      cycle_step("shift tab cycle", "shift+Tab", "__back"),
      wintest::key_step("tab to confirm", "Tab", R"JS(
        const el = await focusMoved();
        return {done: el.textContent.trim().startsWith('Confirm — send'), at: describe(el)};)JS",
                        60),
      wintest::key_step("confirm", "Return", R"JS(
        const done = await waitFor(() => document.querySelector('.modal .send-ok > span'), 'the inclusion');
        await waitFor(() => document.activeElement?.matches('.send-result'), () => 'the focus on the result, not ' + JSON.stringify(describe(document.activeElement)));
        return {done: done.textContent};)JS"),
      // With its outcome shown, Escape closes the dialog; the focus is back on its opener.
      wintest::key_step("escape", "Escape", R"JS(
        await waitFor(() => !document.querySelector('.modal'), 'the dialog to close');
        return {focus: describe(document.activeElement)};)JS"),
      wintest::key_step("shift tab to the account", "shift+Tab", R"JS(
        const el = await focusMoved();
        return {done: el.matches('.account-select'), at: describe(el)};)JS",
                        60),
      wintest::key_step("switch", "Up", R"JS(
        const sel = await waitFor(() => { const s = document.querySelector('.account-select');
          return s.value === '0' && !s.disabled && document.querySelector('[data-account]').dataset.account !== window.__reviewed && s; },
          () => 'the first account, active, not ' + document.querySelector('.account-select').value);
        return {account: document.querySelector('[data-account]').dataset.account, value: sel.value};)JS"),
      wintest::page_step("review again", review_send("2")),
      wintest::page_step("confirm again", R"JS(
        await click('Confirm — send 2 MORV');
        const done = await waitFor(() => document.querySelector('.modal .send-ok > span'), 'the inclusion');
        return {done: done.textContent, violations: window.__violations};)JS"),
  };
  const wintest::Outcome out = wintest::run_in_window(run);
  ASSERT_TRUE(out.failure.empty()) << out.failure;
  const json& a = out.answers;
  ASSERT_TRUE(a["create"].is_string()) << a.dump();
  const std::string first = wintest::core_address(a["create"], 0), second = wintest::core_address(a["create"], 1);
  ASSERT_EQ(a["second account"]["options"].size(), 2u) << a.dump();
  ASSERT_EQ(a["review"].value("account", ""), second) << a.dump();
  EXPECT_TRUE(names(a["review"], second)) << a["review"].dump();

  // Both ways round, the focus cycled inside the dialog and never reached the account select.
  for (const char* cycle : {"tab cycle", "shift tab cycle"}) {
    const json& c = a[cycle];
    ASSERT_EQ(c.value("done", false), true) << cycle << ": " << a.dump();
    EXPECT_GE(c["seen"].size(), 3u) << c.dump();
    for (const json& el : c["seen"]) {
      EXPECT_EQ(el["inDialog"], true) << cycle << ": " << c.dump();
      EXPECT_EQ(el["account"], false) << cycle << ": " << el.dump();
    }
  }
  ASSERT_EQ(a["tab to confirm"].value("done", false), true) << a.dump();
  ASSERT_EQ(a["confirm"].value("done", ""), "Confirmed on-chain ✓ — block 4242") << a.dump() << world.log();

  // Escape closed it; Shift+Tab reached the header's select and Up chose the first account.
  EXPECT_EQ(a["escape"]["focus"]["inDialog"], false) << a["escape"].dump();
  ASSERT_EQ(a["shift tab to the account"].value("done", false), true) << a.dump();
  ASSERT_EQ(a["switch"].value("account", ""), first) << a.dump();

  // Opened again, the dialog held no review, and named the first account.
  const json& again = a["review again"];
  EXPECT_EQ(again["fresh"], json::parse(R"({"reviewed":false,"review":true})")) << again.dump();
  EXPECT_EQ(again.value("account", ""), first) << again.dump();
  EXPECT_TRUE(names(again, first)) << again.dump();
  ASSERT_EQ(a["confirm again"].value("done", ""), "Confirmed on-chain ✓ — block 4242") << a.dump();
  EXPECT_EQ(a["confirm again"]["violations"], json::array());

  // The node received two sends: the first from the account the first review
  // named, the second from the account switched to, each exactly as reviewed.
  const auto posts = world.requests(hosts::core_host, kApi + "/tx/v1beta1/txs");
  ASSERT_EQ(posts.size(), 2u) << world.log();
  const json one = decoded(posts[0]), two = decoded(posts[1]);
  EXPECT_EQ(one["messages"],
            json::parse(R"([{"typeUrl":"/cosmos.bank.v1beta1.MsgSend","from":")" + second + R"(","to":")" + kTo +
                        R"(","amount":[{"denom":"umorv","amount":"1500000"}]}])"));
  EXPECT_EQ(one["signers"][0]["address"], second);
  EXPECT_EQ(one["verifies"], true);
  EXPECT_EQ(two["messages"],
            json::parse(R"([{"typeUrl":"/cosmos.bank.v1beta1.MsgSend","from":")" + first + R"(","to":")" + kTo +
                        R"(","amount":[{"denom":"umorv","amount":"2000000"}]}])"));
  EXPECT_EQ(two["signers"][0]["address"], first);
  EXPECT_EQ(two["verifies"], true);
}

// The native side on another account than the page shows (the page's switch
// has not yet had its address read answered): Confirm is refused with the
// reason and nothing reaches the node. With both sides on one account again,
// a real double click on Confirm sends once, and the dialog stays with its
// result.
TEST(AccountSwitchEndToEnd, confirm_is_refused_while_another_account_signs_and_a_double_click_sends_once) {
  e2e::World world;
  if (!world.skip_reason().empty()) GTEST_SKIP() << world.skip_reason();
  const auto core_node = e2e::serve_core_chain(world, kChainId);
  const std::string native_select = R"JS(
        await window.__MORV_IPC__.invoke('account_select', {index: INDEX});
        return {page: document.querySelector('[data-account]').dataset.account};)JS";
  const auto select_natively = [&](const char* index) {
    std::string js = native_select;
    js.replace(js.find("INDEX"), 5, index);
    return js;
  };

  wintest::Run run;
  run.data_home = world.home();
  run.screenshot = wintest::artifact("e2e-double-click.png");
  run.steps = {
      wintest::create_wallet_step("create", kPassword),
      wintest::page_step("second account", R"JS(
        await click('+');
        await waitFor(() => { const s = document.querySelector('.account-select');
          return s && s.options.length === 2 && s.value === '1' && !s.disabled && s; }, 'the second account, active');
        return true;)JS"),
      wintest::page_step("native on the first", select_natively("0")),
      wintest::page_step("review", review_send("1.5")),
      wintest::page_step("confirm refused", R"JS(
        await click('Confirm — send 1.5 MORV');
        const line = await waitFor(() => document.querySelector('.modal .send-err > span'), 'the refusal');
        return {line: line.textContent};)JS"),
      wintest::page_step("close", R"JS(
        document.querySelector('.modal .modal-close').click();
        await waitFor(() => !document.querySelector('.modal'), 'the dialog to close');
        return true;)JS"),
      wintest::page_step("native on the second again", select_natively("1")),
      wintest::page_step("review again", review_send("2")),
      wintest::pointer_step("double click", R"JS(
        const b = await waitFor(() => button('Confirm — send 2 MORV'), 'the confirm button');
        b.scrollIntoView({block: 'center'});
        await painted();
        const r = b.getBoundingClientRect();
        window.__target = {x: r.left + r.width / 2, y: r.top + r.height / 2, inside: innerHeight};
        return {x: r.left + r.width / 2, y: r.top + r.height / 2};)JS",
                            2, 150, R"JS(
        const done = await waitFor(() => document.querySelector('.modal .send-ok > span'), 'the inclusion in the open dialog');
        return {done: done.textContent, at: window.__target, feeBox: Boolean(document.querySelector('.modal .fee-box')),
                hash: Boolean(document.querySelector('.modal .tx-copy')), violations: window.__violations};)JS"),
  };
  const wintest::Outcome out = wintest::run_in_window(run);
  ASSERT_TRUE(out.failure.empty()) << out.failure;
  const json& a = out.answers;
  ASSERT_TRUE(a["create"].is_string()) << a.dump();
  const std::string second = wintest::core_address(a["create"], 1);
  EXPECT_EQ(a["native on the first"].value("page", ""), second) << a.dump();
  EXPECT_EQ(a["review"].value("account", ""), second) << a.dump();
  EXPECT_EQ(a["confirm refused"].value("line", ""), "the active account changed since the review — review again")
      << a.dump() << world.log();

  const json& twice = a["double click"];
  EXPECT_EQ(twice.value("done", ""), "Confirmed on-chain ✓ — block 4242") << a.dump() << world.log();
  EXPECT_EQ(twice.value("feeBox", false), true) << twice.dump();
  EXPECT_EQ(twice.value("hash", false), true) << twice.dump();
  EXPECT_EQ(twice["violations"], json::array());

  // One transaction reached the node: the double click's, signed by the account the review named.
  const auto posts = world.requests(hosts::core_host, kApi + "/tx/v1beta1/txs");
  ASSERT_EQ(posts.size(), 1u) << world.log();
  const json tx = decoded(posts[0]);
  EXPECT_EQ(tx["signers"][0]["address"], second);
  EXPECT_EQ(tx["verifies"], true);
}
