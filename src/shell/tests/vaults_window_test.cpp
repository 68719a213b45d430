// The Vaults tab in the real window on the real native side: a fresh wallet's
// Ethereum owner is derived from the seed, the gold-vault panels render with
// the services out of reach, and the page keeps to the window's policy.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "window_support.h"

using nlohmann::json;

namespace {

const auto step = wintest::page_step;

}  // namespace

TEST(VaultsWindow, ShowsTheGoldVaultPanelsForTheDeviceOwner) {
  wintest::Run run;
  run.data_home = wintest::temp_dir("vaults");
  run.screenshot = wintest::artifact("vaults-native-420x760.png");
  run.steps = {
      wintest::create_wallet_step("create", "correct horse battery"),
      step("vaults", R"JS(
        await click('Vaults');
        await waitFor(() => [...document.querySelectorAll('.empty-panel')].some(p => p.textContent.includes('cannot reach the vault surface')), 'the surface state');
        await waitFor(() => document.querySelector('.vault-gold') && !document.body.textContent.includes('deriving your ETH owner'), 'the owner');
        const owner = await window.__MORV_IPC__.invoke('eth_address', {});
        await waitFor(() => document.querySelector('.vaults-page').textContent.includes(owner.slice(0, 10)),
                      () => 'the owner on the page, not ' + document.querySelector('.vaults-page').textContent);
        const text = document.querySelector('.vaults-page').textContent;
        return {owner, shown: text.includes(owner.slice(0, 10)), ethCard: text.includes('ETH · gold vault'),
                polCard: text.includes('POL · host vault'), violations: window.__violations};)JS"),
  };
  auto out = wintest::run_in_window(run);
  ASSERT_TRUE(out.failure.empty()) << out.failure;
  const json& a = out.answers;
  EXPECT_TRUE(a["create"].is_string()) << a.dump();
  ASSERT_TRUE(a["vaults"]["owner"].is_string()) << a.dump();
  EXPECT_EQ(a["vaults"]["shown"], true) << a.dump();
  EXPECT_EQ(a["vaults"]["ethCard"], true);
  EXPECT_EQ(a["vaults"]["polCard"], true);
  EXPECT_EQ(a["vaults"]["violations"], json::array());
}
