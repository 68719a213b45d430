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

// Creates the wallet in the first run and unlocks it in the second, so both runs must use the same
// value.
const std::string kPassword = "correct horse battery";

// The folder is made before the path is handed out, and one that already exists is accepted, so
// tests can call this in any order. Only the path is built here; the file itself comes from the
// run that takes the screenshot.
std::string artifact(const std::string& name) {
  std::filesystem::create_directories(MORV_ARTIFACT_DIR);
  return std::string(MORV_ARTIFACT_DIR) + "/" + name;
}

}  // namespace

TEST(ProviderWindow, StoresAndProvesASampleThenShowsTheMineTabWithoutAPool) {
  const std::string home = wintest::temp_dir("provider");
  const std::string machine_id = home + "/machine-id";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before either run starts and reads it.
  std::ofstream(machine_id) << "0123456789abcdef0123456789abcdef\n";
  // The path is captured by value, so each run's copy of the hook owns its string. Both runs get
  // this hook and therefore see one machine id.
  auto same_device = [machine_id](wallet_native_lib::RunHooks&) {
    vault::store::set_machine_id_path_for_testing(machine_id);
  };
  // Put in front of the page scripts below. A missing element gives null rather than an exception,
  // so a script can poll with it and a check can tell an absent element from an empty one.
  const std::string text =
      R"JS(const text = (sel) => { const e = document.querySelector(sel); return e ? e.textContent.trim() : null; };
)JS";

  wintest::Run first;
  first.data_home = home;
  first.setup_child = same_device;
  first.screenshot = artifact("provider-page.png");
  // The steps run on one page, so the wallet has to exist before the Provider tab is used. The
  // directory line starts as a placeholder ending in an ellipsis, and the step waits for it to
  // change before reading it.
  first.steps = {
      wintest::create_wallet_step("create", kPassword),
      wintest::page_step("provider", text + R"JS(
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
        await painted();
        return shown;)JS"),
  };
  auto one = wintest::run_in_window(first);
  ASSERT_TRUE(one.failure.empty()) << one.failure;
  const json& p = one.answers["provider"];
  // Stops here if the step gave no object, since the lookups below go through a const reference,
  // where a missing key must not be read.
  ASSERT_TRUE(p.is_object()) << one.answers.dump();
  EXPECT_EQ(p["dir"], "store: " + home + "/example.morv.wallet/provider-blobs") << p.dump();
  EXPECT_EQ(p["count"], "1");
  // Decimal units with one digit: 4096 / 1000 = 4.096, shown as 4.1.
  EXPECT_EQ(p["stored"], "4.1 kB");
  // 4,096 bytes are 4 chunks: a full possession path, not a bare commitment.
  EXPECT_NE(p["proof"].get<std::string>().find("Merkle path folding to the commitment"), std::string::npos) << p.dump();
  EXPECT_NE(p["token"].get<std::string>().find("No credential store"), std::string::npos) << p.dump();
  // Null means the page has no error element at all; an empty one would give an empty string and
  // fail.
  EXPECT_TRUE(p["error"].is_null()) << p.dump();
  EXPECT_EQ(p["violations"], json::array());

  wintest::Run second;
  second.data_home = home;
  second.setup_child = same_device;
  second.screenshot = artifact("mine-page.png");
  // No create step: the vault is the one the first run left in the same home. Dumping the password
  // as JSON yields a quoted and escaped script literal.
  second.steps = {
      wintest::page_step("mine", text + "await unlock(" + json(kPassword).dump() + ");" + R"JS(
        await click('Mine');
        await click('Mining OFF');
        await waitFor(() => (text('.mine-worker') || '').includes('no miner'), 'the worker state');
        await painted();
        return {worker: text('.mine-worker'), figures: [...document.querySelectorAll('.mine-pool-val')].map(e => e.textContent),
                redeem: document.querySelector('.mine-redeem').disabled, violations: window.__violations};)JS"),
  };
  auto two = wintest::run_in_window(second);
  ASSERT_TRUE(two.failure.empty()) << two.failure;
  const json& m = two.answers["mine"];
  EXPECT_EQ(m["worker"], "⚠Worker: this build has no miner — rebuild with native:dev:miner") << m.dump();
  // Compared whole and in page order, so an extra, missing or reordered figure fails too.
  EXPECT_EQ(m["figures"], json::array({"—", "—", "—", "—", "none yet"}));
  EXPECT_EQ(m["redeem"], true);
  EXPECT_EQ(m["violations"], json::array());
}
