// A new user's first session in the real window against the real native
// side: create a wallet in the gate, see the address, add and switch an
// account, lock and unlock, then restart the program and unlock again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "window_support.h"

using nlohmann::json;

namespace {

// Pasted between single quotes in the unlock scripts below, so it must hold no single quote,
// backslash or line break.
const std::string kPassword = "correct horse battery";

using wintest::artifact;
const auto step = wintest::page_step;

using wintest::core_address;

}  // namespace

// Two runs share one home directory. The first creates the wallet and leaves two accounts with the
// first one active; the second starts the program again and must find that same state from what
// was stored. The addresses shown by the page are checked against ones worked out here from the
// phrase.
TEST(WalletWindow, CreateUnlockAddSwitchLockAndUnlockAfterRestart) {
  std::string home = wintest::temp_dir("wallet");
  // Given to both runs, so that the restarted program sees the same device as the one that created
  // the vault.
  auto same_device = wintest::same_device(home);

  wintest::Run first;
  first.data_home = home;
  first.setup_child = same_device;
  first.screenshot = artifact("wallet-first-session.png");
  // Each step starts from the page the step before it left, so the order matters: adding makes the
  // second account active, switching selects index 0 again, and only then is the vault locked and
  // unlocked. The switch step sets the select's value itself, so it is the change of the header's
  // title that shows the page has followed. The old title is read before each action, because
  // afterwards there would be nothing to compare with.
  first.steps = {
      step("gate", R"JS(
        await waitFor('.vault-gate[data-vault-state="absent"]', 'the create gate');
        return {header: !!document.querySelector('header'), violations: window.__violations};)JS"),
      wintest::create_wallet_step("create", kPassword),
      step("home", R"JS(
        await click('Wallet');
        const dd = await waitFor('.summary-rows dd.mono', 'the wallet home address');
        return dd.getAttribute('title');)JS"),
      step("add", R"JS(
        const before = document.querySelector('.account-switcher').getAttribute('title');
        document.querySelector('.account-add').click();
        await waitFor(() => document.querySelectorAll('.account-select option').length === 2, 'a second account');
        await waitFor(() => document.querySelector('.account-switcher').getAttribute('title') !== before, 'the switch');
        return {active: document.querySelector('.account-switcher').getAttribute('title'),
                options: [...document.querySelectorAll('.account-select option')].map(o => o.textContent)};)JS"),
      step("switch", R"JS(
        const sel = document.querySelector('.account-select');
        const before = document.querySelector('.account-switcher').getAttribute('title');
        sel.value = '0'; sel.dispatchEvent(new Event('change', {bubbles: true}));
        await waitFor(() => document.querySelector('.account-select').value === '0', 'account 1 selected');
        await waitFor(() => document.querySelector('.account-switcher').getAttribute('title') !== before, 'the switch back');
        return document.querySelector('.account-switcher').getAttribute('title');)JS"),
      step("lock", R"JS(
        await click('Lock');
        await waitFor('.vault-gate[data-vault-state="locked"]', 'the locked gate');
        return await window.__MORV_IPC__.invoke('vault_unlocked', {});)JS"),
      step("unlock", R"JS(
        await unlock(')JS" +
                         kPassword + R"JS(');
        return {unlocked: await window.__MORV_IPC__.invoke('vault_unlocked', {}),
                violations: window.__violations};)JS"),
  };
  auto one = wintest::run_in_window(first);
  // Fatal, because the answers below are only worth checking when the whole run went through.
  ASSERT_TRUE(one.failure.empty()) << one.failure;
  const json& a = one.answers;
  // Checked before the conversion on the next line, which throws if the answer is not a string.
  ASSERT_TRUE(a["create"].is_string()) << a.dump();
  const std::string phrase = a["create"];
  // The create step's answer is the recovery phrase. Deriving indexes 0 and 1 from it on the
  // test's side gives expected addresses that do not depend on what the page displays.
  const std::string account0 = wintest::core_address(phrase, 0), account1 = wintest::core_address(phrase, 1);
  EXPECT_EQ(a["gate"]["header"], true);
  EXPECT_EQ(a["gate"]["violations"], json::array());
  EXPECT_EQ(a["home"], account0);
  EXPECT_EQ(a["add"]["active"], account1) << a["add"].dump();
  EXPECT_EQ(a["add"]["options"].size(), 2u);
  EXPECT_EQ(a["switch"], account0);
  // The answer is the native side's own reply to whether the vault is unlocked, asked after the
  // locked gate appeared, so false is the passing value.
  EXPECT_EQ(a["lock"], false);
  EXPECT_EQ(a["unlock"]["unlocked"], true) << a["unlock"].dump();
  EXPECT_EQ(a["unlock"]["violations"], json::array());
  // Only sealed material is on disk: the phrase appears in no file.
  for (const auto& e : std::filesystem::recursive_directory_iterator(home)) {
    // The walk also yields directories, which cannot be read as files.
    if (!e.is_regular_file()) continue;
    std::ifstream f(e.path(), std::ios::binary);
    // The whole file is read in one piece, so a phrase cannot be missed by being split between two
    // reads. Binary mode keeps the bytes as stored.
    std::string body((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(body.find(phrase), std::string::npos) << e.path();
  }

  // Only the home directory and the device carry over. There is no create step, so the unlock
  // succeeds only if the vault from the first run is found.
  wintest::Run second;
  second.data_home = home;
  second.setup_child = same_device;
  second.screenshot = artifact("wallet-after-restart.png");
  second.steps = {
      step("again", R"JS(
        await unlock(')JS" +
                        kPassword + R"JS(');
        await click('Wallet');
        await waitFor('.summary-rows dd.mono', 'the wallet home address');
        return {accounts: document.querySelectorAll('.account-select option').length,
                active: document.querySelector('.account-switcher').getAttribute('title')};)JS"),
  };
  auto two = wintest::run_in_window(second);
  ASSERT_TRUE(two.failure.empty()) << two.failure;
  // One account from the creation and one from the add step.
  EXPECT_EQ(two.answers["again"]["accounts"], 2) << two.answers.dump();
  // The first run switched back to this account before locking, so it is the one expected after
  // the restart.
  EXPECT_EQ(two.answers["again"]["active"], account0);
}

// The Staking tab in the real window under the production policy: the bond
// card of the chosen asset and, for an asset staked from the own host
// address, the host account card at once. Nothing outside this machine
// answers, so balances read as empty; what is checked is what the page shows
// and that the policy let every read it made go out.
TEST(WalletWindow, StakingTabShowsTheBondCardAndTheOwnHostAccount) {
  // A directory of its own, so the gate offers to create a wallet whatever the other test stored.
  // With a single run there is no later start to match, and no device hook is set.
  std::string home = wintest::temp_dir("staking");
  wintest::Run run;
  run.data_home = home;
  run.screenshot = artifact("staking-window-420.png");
  // The chips are read before one of them is clicked. The status says it is checking while the
  // balance reads are pending, so waiting for that word to go lets the reads finish before the
  // violations are collected. Scrolling to the top comes last, to set the view for the screenshot.
  run.steps = {
      wintest::create_wallet_step("create", kPassword),
      step("staking", R"JS(
        await click('Staking');
        await waitFor('.bond-card', 'the bond card');
        const chips = [...document.querySelectorAll('.bond-assets .chip')].map(c => c.textContent);
        await click('AXL');
        const card = await waitFor('.ica-vault .status-live', 'the Axelar account card');
        await waitFor(() => !document.querySelector('.bond-card .status').textContent.includes('checking'), 'the balance reads');
        await painted();
        window.scrollTo(0, 0);
        return {chips, head: document.querySelector('.ica-vault .card-head strong').textContent,
                title: document.querySelector('.bond-card .card-head strong').textContent,
                violations: window.__violations};)JS"),
  };
  auto out = wintest::run_in_window(run);
  ASSERT_TRUE(out.failure.empty()) << out.failure;
  const json& a = out.answers["staking"];
  // The order and the exact labels both count, including the paused mark that is part of the
  // second chip's text.
  EXPECT_EQ(a["chips"], json::array({"ATOM", "TIA · paused", "LAVA", "OSMO", "AXL"})) << a.dump();
  EXPECT_EQ(a["title"], "AXL staking");
  EXPECT_EQ(a["head"], "Axelar account");
  // Read after the balance reads have settled, so a read blocked by the page's policy would be
  // listed here.
  EXPECT_EQ(a["violations"], json::array()) << a.dump();
}
