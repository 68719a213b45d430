// Every page and dialog in the real window at its size, against loopback
// chain nodes (what is not served answers 404): a snapshot of each goes
// to the artifacts (for a person to look at), and each must show its own
// content without a policy violation.
#include <gtest/gtest.h>

#include <morv/hosts.h>

#include <filesystem>
#include <fstream>
#include <tuple>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/e2e_support.h"
#include "vault/device.h"
#include "window_support.h"

using nlohmann::json;
namespace hosts = morv::hosts;

namespace {

// Spliced between single quotes in the second run's unlock script, so it must hold no quote or
// backslash.
const std::string kPassword = "screens password";
const std::string kTo = "morv1pyysjzgfpyysjzgfpyysjzgfpyysjzgfy4zjtm";
// The validator list, the delegation and the rewards all carry this same address. Only the
// validator list has the name Alpha Stake, which the rewards step waits for, so the three replies
// must keep agreeing on it.
const std::string kValA = "morvvaloper1qyqszqgpqyqszqgpqyqszqgpqyqszqgpw8uswm";
const std::string kValB = "morvvaloper1qgpqyqszqgpqyqszqgpqyqszqgpqyqszlr649d";

// Creating a directory that already exists does nothing, so each snapshot may ask for its path
// without checking. The calls run while the step lists are built, before the window starts.
std::string artifact(const std::string& name) {
  std::filesystem::create_directories(MORV_ARTIFACT_DIR);
  return std::string(MORV_ARTIFACT_DIR) + "/" + name;
}

// Mounts the same reads for both chains, which differ in host, path prefix, chain id and denom,
// then staking and rewards for the core chain alone. No broadcast route is mounted, which suits
// steps that stop at the review and then close the dialog.
void serve_chains(e2e::World& world) {
  // The first entry spells out std::tuple because the list's type is deduced from it; the bare
  // braces of the second are then converted to that type.
  for (const auto& [host, api, chain, denom] :
       {std::tuple{hosts::core_host, "/api", "morv-1", "umorv"}, {hosts::zidad_host, "/rest", "zidad-1", "ukelv"}}) {
    // A std::string, since the prefix is a plain character pointer and could not be joined to the
    // path literals with +.
    const std::string a(api);
    world.on(host, "GET", a + "/cosmos/base/tendermint/v1beta1/node_info",
             e2e::json(R"({"default_node_info":{"network":")" + std::string(chain) + R"("}})"));
    // The account is created during the run, so its address is not known here; the trailing *
    // takes whatever address is asked for.
    world.on(host, "GET", a + "/cosmos/auth/v1beta1/accounts/*",
             e2e::json(R"({"account":{"account_number":"7","sequence":"3"}})"));
    // 25000000 base units at six decimals are the "25 MORV" the send step waits for. The reply
    // never changes, so the reviewed amounts of 1.5, 3 and 5 each stay within it.
    world.on(host, "GET", a + "/cosmos/bank/v1beta1/balances/*",
             e2e::json(R"({"balances":[{"denom":")" + std::string(denom) +
                       R"(","amount":"25000000"}],"pagination":{"total":"1"}})"));
    world.on(host, "POST", a + "/cosmos/tx/v1beta1/simulate", e2e::json(R"({"gas_info":{"gas_used":"98765"}})"));
    world.on(host, "GET", a + "/cosmos/tx/v1beta1/txs",
             e2e::json(R"({"txs":[],"tx_responses":[],"pagination":{"total":"0"}})"));
    // The status route sits outside the API prefix, so its path is the same on both hosts.
    world.on(host, "GET", "/rpc/status", e2e::json(R"({"result":{"sync_info":{"latest_block_height":"424242"}}})"));
  }
  const std::string core_api = "/api/cosmos";
  // Beta Nodes is bonded but jailed, and the validators step expects "1 active · 2 total": a
  // jailed validator must not count as active. The stake step presses the first Delegate button in
  // the card and expects Alpha Stake, so Alpha has to be shown first. In these braces a list of
  // pairs that start with a string becomes an object, and a list of such objects becomes an array.
  world.on(hosts::core_host, "GET", core_api + "/staking/v1beta1/validators",
           e2e::json(json{{"validators",
                           {{{"operator_address", kValA},
                             {"tokens", "9000000"},
                             {"status", "BOND_STATUS_BONDED"},
                             {"description", {{"moniker", "Alpha Stake"}}},
                             {"commission", {{"commission_rates", {{"rate", "0.05"}}}}}},
                            {{"operator_address", kValB},
                             {"tokens", "1000000"},
                             {"status", "BOND_STATUS_BONDED"},
                             {"jailed", true},
                             {"description", {{"moniker", "Beta Nodes"}}},
                             {"commission", {{"commission_rates", {{"rate", "0.1"}}}}}}}}}
                         .dump()));
  // One position of 5 MORV. The extra pair of braces around the entry makes it a one-element array
  // instead of a bare object.
  world.on(hosts::core_host, "GET", core_api + "/staking/v1beta1/delegations/*",
           e2e::json(json{{"delegation_responses",
                           {{{"delegation", {{"validator_address", kValA}}},
                             {"balance", {{"denom", "umorv"}, {"amount", "5000000"}}}}}}}
                         .dump()));
  // The reward has a fraction below one base unit, 1500000.25, or just over 1.5 MORV, so the page
  // has to read a decimal where balances are whole numbers. The total repeats the single reward so
  // that the two agree.
  world.on(
      hosts::core_host, "GET", core_api + "/distribution/v1beta1/delegators/*",
      e2e::json(json{
          {"rewards", {{{"validator_address", kValA}, {"reward", {{{"denom", "umorv"}, {"amount", "1500000.25"}}}}}}},
          {"total", {{{"denom", "umorv"}, {"amount", "1500000.25"}}}}}
                    .dump()));
}

// Joins the step's own script and a common ending into one function body. The body must therefore
// not return early, which would skip the answer the test reads, nor declare its own top-level
// `modal`. Title is null when no dialog is open.
wintest::Step shot(std::string name, const std::string& body, const std::string& png) {
  wintest::Step s = wintest::page_step(std::move(name), body + R"JS(
        // A long dialog scrolls: show its end (the reviewed fee and the confirm).
        const modal = document.querySelector('.modal');
        if (modal) modal.scrollTop = modal.scrollHeight;
        await painted();  // the last layout is done before the snapshot
        return {title: document.querySelector('.modal')?.getAttribute('aria-label') ?? null,
                page: document.querySelector('.page-area')?.dataset.tab ?? null, violations: window.__violations};)JS");
  s.screenshot = artifact(png);
  return s;
}

// Opens the wallet's dialog `label` once the page has its balances, and waits
// until the dialog itself (not its loading stand-in) shows `text`.
std::string open_wallet_dialog(const std::string& label, const std::string& text) {
  // The button is pressed inside the wait itself: a missing or disabled button yields a false
  // value and is tried again, and the first enabled one is clicked and ends the wait, so it is
  // pressed once. Label and text land between single quotes and must contain none.
  return R"JS(
        await click('Wallet');
        await waitFor('.card .amount', 'the balances');
        await waitFor(() => { const b = [...document.querySelectorAll('.summary-actions button')]
          .find(x => x.textContent.trim() === ')JS" +
         label + R"JS('); return b && !b.disabled && (b.click(), true); }, ')JS" + label + R"JS(');
        await waitFor(() => document.querySelector('.modal')?.textContent.includes(')JS" +
         text + R"JS('),
                      () => 'the dialog, not ' + document.querySelector('.modal')?.textContent);)JS";
}

// Fills the open dialog's amount, reviews with `button` and waits for the fee.
std::string review(const std::string& amount, const std::string& button) {
  // Needs a dialog already open with its other fields filled, as the send step does with the
  // recipient. It stops once the fee box shows and confirms nothing.
  return R"JS(
        type(document.querySelector('.modal [aria-label="Amount"]'), ')JS" +
         amount + R"JS(');
        await click(')JS" +
         button + R"JS(');
        await waitFor('.modal .fee-box', 'the reviewed fee');)JS";
}

// A step of its own, because the snapshot belongs to the end of the step before it. Waiting until
// the dialog is gone matters: the transfer step looks for "balance", which a send dialog still
// open would also satisfy.
const std::string kClose = R"JS(
        document.querySelector('.modal-close').click();
        await waitFor(() => !document.querySelector('.modal'), 'the dialog to close');)JS";

// Opens the tab `label` and waits until its page `tab` has loaded and no
// longer says it is still reading (a wait that never ends fails the step).
std::string open_tab(const std::string& label, const std::string& tab) {
  // Label and tab can differ, as with "Fund" and "fundcash". The pattern wants one of the listed
  // words, then at most 60 characters without a full stop or ellipsis, then an ellipsis: "Loading
  // balances…" counts as busy, while "Reading done. More…" does not. If a read starts during the
  // two frames, the loop waits again.
  return R"JS(
        await click(')JS" +
         label + R"JS(');
        await waitFor('.page-area[data-tab=")JS" +
         tab + R"JS("]:not(:has(.page-loading))', 'the )JS" + tab + R"JS( page');
        // Settled: no read still under way, and still so two frames later (a read may start after the first paint).
        const settled = () => !/(loading|checking|fetching|reading|totalling|predicting|discovering)[^.…]{0,60}…/i.test(document.querySelector('.page-area').textContent);
        for (;;) {
          await waitFor(settled, () => 'the )JS" +
         tab + R"JS( page to settle, not ' + document.querySelector('.page-area').textContent);
          await painted();
          await painted();
          if (settled()) break;
        })JS";
}

// Opens the wallet's dialog `label` and waits until it shows `selector`.
std::string open_wallet_dialog_showing(const std::string& label, const std::string& selector) {
  // Unlike open_wallet_dialog this clicks at once, without waiting for the button to be enabled,
  // and recognises the dialog by an element instead of text. The selector sits between single
  // quotes, so attribute values in it need double quotes. Only a lower-case "loading" directly
  // followed by the ellipsis holds up the last wait.
  return R"JS(
        await click('Wallet');
        await waitFor('.card .amount', 'the balances');
        [...document.querySelectorAll('.summary-actions button')].find(x => x.textContent.trim() === ')JS" +
         label + R"JS(').click();
        await waitFor('.modal )JS" +
         selector + R"JS(', 'the )JS" + label + R"JS( dialog');
        await waitFor(() => !/loading…/.test(document.querySelector('.modal').textContent), 'the )JS" +
         label + R"JS( dialog to settle');)JS";
}

}  // namespace

// Two window runs share one data home: the first creates the wallet, visits the screens and leaves
// a tracked payment behind; the second starts from that stored state, locked, and unlocks it.
TEST(ScreensEndToEnd, each_dialog_and_page_at_the_window_size) {
  e2e::World world;
  if (!world.skip_reason().empty()) GTEST_SKIP() << world.skip_reason();
  serve_chains(world);
  const std::string machine_id = world.home() + "/machine-id";
  // The temporary stream is closed at the end of this statement, so the id is fully written before
  // either run can read it.
  std::ofstream(machine_id) << "0123456789abcdef0123456789abcdef\n";
  // Given to both runs, so the vault store reads the same machine id when the wallet is created
  // and when it is unlocked. The path is captured by value, leaving the hook its own copy.
  auto same_device = [machine_id](wallet_native_lib::RunHooks&) {
    vault::store::set_machine_id_path_for_testing(machine_id);
  };

  wintest::Run first;
  first.data_home = world.home();
  first.setup_child = same_device;
  first.probe_seconds = 1200;
  // The order counts. Each dialog is closed before the next opens, "stake" looks for its card on
  // the page "validators" left open, and "provider on" switches on the page "provider" opened.
  first.steps = {
      wintest::create_wallet_step("create", kPassword),
      shot("send",
           open_wallet_dialog("Send", "balance: 25 MORV") + R"JS(
        type(document.querySelector('.modal [aria-label="To"]'), ')JS" +
               kTo + R"JS(');)JS" + review("1.5", "Review send"),
           "window-send-dialog-420.png"),
      wintest::page_step("close send", kClose),
      shot("ibc", open_wallet_dialog("IBC transfer", "balance") + review("3", "Review transfer"),
           "window-ibc-transfer-dialog-420.png"),
      wintest::page_step("close ibc", kClose),
      shot("validators", R"JS(
        await click('Validators');
        await waitFor(() => /1 active · 2 total/.test(document.querySelector('.card[data-chain="morv"]')?.textContent), 'the core validators');)JS",
           "window-validators-page-420.png"),
      shot("stake",
           R"JS(
        const card = document.querySelector('.card[data-chain="morv"]');
        [...card.querySelectorAll('button')].find(b => b.textContent.trim() === 'Delegate').click();
        await waitFor(() => document.querySelector('.modal')?.textContent.includes('Stake MORV to Alpha Stake'),
                      () => 'the staking dialog, not ' + document.querySelector('.modal')?.textContent);)JS" +
               review("5", "Review delegation"),
           "window-staking-dialog-420.png"),
      wintest::page_step("close stake", kClose),
      shot("rewards", R"JS(
        await click('Rewards');
        await waitFor(() => document.querySelector('.stake-card[data-chain="morv"]')?.textContent.includes('Alpha Stake'), 'the core position');)JS",
           "window-rewards-page-420.png"),
      shot("policy", R"JS(
        await click('Policy');
        await waitFor('.page-area[data-tab="policy"][data-gate="hidden"]:not(:has(.page-loading))', 'the policy page');
        await waitFor(() => document.querySelector('.page-area').querySelectorAll('button').length > 0, 'its controls');)JS",
           "window-policy-page-420.png"),
      shot("portfolio", open_tab("Portfolio", "portfolio"), "window-portfolio-page-420.png"),
      shot("wallet", open_tab("Wallet", "wallet") + R"JS(
        await waitFor('.card .amount', 'the balances');)JS",
           "window-wallet-page-420.png"),
      shot("swap", open_wallet_dialog_showing("Swap", "[aria-label^=\"Amount (\"]"), "window-swap-dialog-420.png"),
      wintest::page_step("close swap", kClose),
      shot("receive", open_wallet_dialog_showing("Receive", "[aria-label=\"QR code of the address\"]"),
           "window-receive-dialog-420.png"),
      wintest::page_step("close receive", kClose),
      shot("history", open_wallet_dialog_showing("History", ".chip[title=\"refresh\"]"),
           "window-history-dialog-420.png"),
      wintest::page_step("close history", kClose),
      shot("staking", open_tab("Staking", "staking"), "window-staking-page-420.png"),
      shot("vaults", open_tab("Vaults", "vaults"), "window-vaults-page-420.png"),
      shot("fundcash", open_tab("Fund", "fundcash"), "window-fund-page-420.png"),
      shot("mine", open_tab("Mine", "mine"), "window-mine-page-420.png"),
      shot("provider", open_tab("Provider", "provider"), "window-provider-page-420.png"),
      shot("provider on", R"JS(
        await click('Providing OFF');
        await waitFor('.provider-auto', 'the provider settings');
        await waitFor(() => !/store: …/.test(document.querySelector('.page-area').textContent), 'the replica store');)JS",
           "window-provider-on-420.png"),
      // A payment sent ten minutes ago that no block has shown yet: the banner
      // shows it from the next start on.
      wintest::page_step("track", e2e::kTrackStuckPayment + R"JS(
        return from;)JS"),
  };
  // Kept 60 above the probe_seconds of 1200 set for this run; the second run sets neither figure
  // and takes the defaults.
  const wintest::Outcome one = wintest::run_in_window(first, 1260);
  ASSERT_TRUE(one.failure.empty()) << one.failure;
  // The names looked up below must match the step names exactly: this is a const json, whose
  // operator[] requires the key to exist.
  const json& a = one.answers;
  // A null title means only that some dialog must be open under some label; the exact wording is
  // checked for the send dialog alone.
  const std::pair<const char*, const char*> dialogs[] = {
      {"send", "Send on MORV Core"}, {"ibc", nullptr}, {"stake", nullptr}};
  for (const auto& [step, title] : dialogs) {
    // The key is present even when its value is null, so this shows that the script reached its
    // end, and the next check that a dialog was open.
    ASSERT_TRUE(a[step].contains("title")) << step << ": " << a.dump() << "\nrequests:\n" << world.log();
    EXPECT_FALSE(a[step]["title"].is_null()) << step;
    if (title) EXPECT_EQ(a[step]["title"], title);
    EXPECT_EQ(a[step]["violations"], json::array()) << step;
  }
  for (const char* step : {"swap", "receive", "history"}) {
    ASSERT_TRUE(a[step].contains("title")) << step << ": " << a.dump();
    // The step is a character pointer, so it is compared through std::string; == between it and a
    // literal would compare addresses.
    EXPECT_EQ(a[step]["title"], step == std::string("swap")      ? "Swap"
                                : step == std::string("receive") ? "Receive"
                                                                 : "History");
    EXPECT_EQ(a[step]["violations"], json::array()) << step;
  }
  // Each step name here doubles as the expected data-tab value, which is why the Fund page's step
  // is called "fundcash".
  for (const char* page : {"validators", "rewards", "policy", "portfolio", "wallet", "staking", "vaults", "fundcash",
                           "mine", "provider"}) {
    ASSERT_TRUE(a[page].contains("page")) << page << ": " << a.dump();
    EXPECT_EQ(a[page]["page"], page);
    EXPECT_EQ(a[page]["violations"], json::array()) << page;
  }
  // The step returns the sender as a string, so this confirms the payment script ran through
  // before the second run relies on its record.
  ASSERT_TRUE(a["track"].is_string()) << a.dump();

  wintest::Run second;
  second.data_home = world.home();
  second.setup_child = same_device;
  // No wallet is created here: the gate has to appear for the stored one, and it is photographed
  // before the next step unlocks it with the first run's password.
  second.steps = {
      shot("locked", R"JS(
        await waitFor('input[type="password"]', 'the locked gate');)JS",
           "window-locked-gate-420.png"),
      shot("banner",
           R"JS(
        await unlock(')JS" +
               kPassword + R"JS(');
        const banner = await waitFor('.pending-tx-banner', 'the pending-transaction banner');
        await waitFor(() => [...banner.querySelectorAll('button')].some(b => b.textContent.trim() === 'Re-send at a higher fee'),
                      'the replacement offer');)JS",
           "window-pending-evm-banner-420.png"),
  };
  const wintest::Outcome two = wintest::run_in_window(second);
  ASSERT_TRUE(two.failure.empty()) << two.failure;
  ASSERT_TRUE(two.answers["banner"].contains("violations")) << two.answers.dump();
  EXPECT_EQ(two.answers["banner"]["violations"], json::array());
}
