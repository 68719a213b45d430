// The Provider and Mine tabs in the real window on the real native side: a
// sample replica stored and proved by the native provider commands, and the
// Mine tab with the pool out of reach (the window tests have no network) and
// a build without a miner. Each run leaves a screenshot at the window's size.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "vault/device.h"
#include "window_support.h"

using nlohmann::json;

namespace {

const std::string kPrelude = R"JS(
const sleep = (ms) => new Promise(r => setTimeout(r, ms));
const waitFor = async (test, what, ms = 20000) => {
  const end = Date.now() + ms;
  for (;;) {
    const v = typeof test === 'string' ? document.querySelector(test) : test();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + (what || test));
    await sleep(50);
  }
};
const button = (text) => [...document.querySelectorAll('button')].find(b => b.textContent.trim() === text);
const click = async (text) => { const b = await waitFor(() => { const x = button(text); return x && !x.disabled && x; }, text); b.click(); };
const type = (el, value) => { el.value = value; el.dispatchEvent(new Event('input', {bubbles: true})); };
const byPlaceholder = (p) => document.querySelector(`[placeholder="${p}"]`);
const text = (sel) => { const e = document.querySelector(sel); return e ? e.textContent.trim() : null; };
)JS";

const std::string kPassword = "correct horse battery";

wintest::Step step(std::string name, const std::string& body) { return {std::move(name), kPrelude + body, nullptr}; }

std::string artifact(const std::string& name) {
  std::filesystem::create_directories(MORV_ARTIFACT_DIR);
  return std::string(MORV_ARTIFACT_DIR) + "/" + name;
}

}  // namespace

TEST(ProviderWindow, StoresAndProvesASampleThenShowsTheMineTabWithoutAPool) {
  std::string home = wintest::temp_dir("provider");
  std::string machine_id = home + "/machine-id";
  std::ofstream(machine_id) << "0123456789abcdef0123456789abcdef\n";
  auto same_device = [machine_id](wallet_native_lib::RunHooks&) {
    vault::store::set_machine_id_path_for_testing(machine_id);
  };

  wintest::Run first;
  first.data_home = home;
  first.setup_child = same_device;
  first.screenshot = artifact("provider-page.png");
  first.steps = {
      step("create", R"JS(
        await waitFor('.vault-gate[data-vault-state="absent"]', 'the create gate');
        await click('12 words');
        await click('Generate recovery phrase');
        await waitFor(() => { const t = document.querySelector('textarea[readonly]');
          return t && t.value.trim().split(/\s+/).length === 12 && t; }, 'the new phrase');
        type(byPlaceholder('password (min 8)'), ')JS" + kPassword + R"JS(');
        type(byPlaceholder('confirm password'), ')JS" + kPassword + R"JS(');
        document.querySelector('.vault-backup input').click();
        await click('Seal & unlock');
        await waitFor('.account-switcher', 'the unlocked header');
        return true;)JS"),
      step("provider", R"JS(
        await click('Provider');
        await click('Providing OFF');
        await waitFor(() => { const d = text('.provider-dir'); return d && d !== 'store: …'; }, 'the blob directory');
        await waitFor('.provider-token-note', 'the credential store note');
        await click('Store a sample & prove path');
        await waitFor('.provider-blob', 'the stored sample');
        document.querySelector('.provider-blob button').click();
        await waitFor('.provider-proof', 'the proof');
        const shown = {dir: text('.provider-dir'), count: text('.provider-count'), stored: text('.provider-stored'),
                       proof: text('.provider-proof'), token: text('.provider-token-note'), error: text('.provider-error'),
                       violations: window.__violations};
        window.scrollTo(0, 0);
        await sleep(200);
        return shown;)JS"),
  };
  auto one = wintest::run_in_window(first, 120);
  ASSERT_TRUE(one.failure.empty()) << one.failure;
  const json& p = one.answers["provider"];
  ASSERT_TRUE(p.is_object()) << one.answers.dump();
  EXPECT_EQ(p["dir"], "store: " + home + "/example.morv.wallet/provider-blobs") << p.dump();
  EXPECT_EQ(p["count"], "1");
  EXPECT_EQ(p["stored"], "4.1 kB");
  // 4,096 bytes are 4 chunks: a full possession path, not a bare commitment.
  EXPECT_NE(p["proof"].get<std::string>().find("Merkle path folding to the commitment"), std::string::npos) << p.dump();
  EXPECT_NE(p["token"].get<std::string>().find("No credential store"), std::string::npos) << p.dump();
  EXPECT_TRUE(p["error"].is_null()) << p.dump();
  EXPECT_EQ(p["violations"], json::array());

  wintest::Run second;
  second.data_home = home;
  second.setup_child = same_device;
  second.screenshot = artifact("mine-page.png");
  second.steps = {
      step("mine", R"JS(
        await waitFor('.vault-gate[data-vault-state="locked"]', 'the locked gate');
        type(byPlaceholder('password'), ')JS" + kPassword + R"JS(');
        await click('Unlock');
        await waitFor('.account-switcher', 'the unlocked header');
        await click('Mine');
        await click('Mining OFF');
        await waitFor(() => (text('.mine-worker') || '').includes('no miner'), 'the worker state');
        await sleep(500);
        return {worker: text('.mine-worker'), figures: [...document.querySelectorAll('.mine-pool-val')].map(e => e.textContent),
                redeem: document.querySelector('.mine-redeem').disabled, violations: window.__violations};)JS"),
  };
  auto two = wintest::run_in_window(second, 120);
  ASSERT_TRUE(two.failure.empty()) << two.failure;
  const json& m = two.answers["mine"];
  EXPECT_EQ(m["worker"], "⚠Worker: this build has no miner — rebuild with native:dev:miner") << m.dump();
  EXPECT_EQ(m["figures"], json::array({"—", "—", "—", "—", "none yet"}));
  EXPECT_EQ(m["redeem"], true);
  EXPECT_EQ(m["violations"], json::array());
}
