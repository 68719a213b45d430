// From unlock to the home page in the wallet's own window: a sealed vault
// of as many accounts as the second argument says (default 1) waits at the locked gate; the
// page types the password and presses Unlock, and the figure runs until the
// unlocked header has painted. The bare Argon2id derivation the unlock is
// built on is measured in the same process right after, as its floor.
// Prints {"unlock_home_ms": ..., "argon2id_ms": ...}.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../accounts_fixture.h"
#include "../argon2_floor.h"
#include "lib/app.h"
#include "lib/core/config.h"
#include "lib/core/startup.h"
#include "shell/shell.h"
#include "vault/sealed.h"

namespace {

std::filesystem::path vault_path() {
  auto dir = morv::startup::resolve_data_dir(morv::startup::PathEnvironment::process(),
                                             morv::config::identity().identifier);
  return dir.path / "vault.json";
}

// A sealed seed vault of `count` accounts at the wallet's own place, which
// must lie in a temporary data home (as compare_harness gives): a vault left
// there by an earlier round is replaced, and no other vault is touched.
void seal_vault(int count) {
  const char* home = std::getenv("XDG_DATA_HOME");
  const std::string tmp = std::filesystem::temp_directory_path().string() + "/";
  if (home == nullptr || std::string(home).rfind(tmp, 0) != 0) {
    std::fprintf(stderr, "unlock_home_subject: run it under compare_harness (XDG_DATA_HOME in %s)\n", tmp.c_str());
    std::_Exit(2);
  }
  const auto path = vault_path();
  std::filesystem::remove_all(path.parent_path());
  std::filesystem::create_directories(path.parent_path());
  std::vector<std::uint8_t> seed(64, 0x11);
  std::array<std::uint8_t, 20> id{};
  if (!vault::store::seal_new(seed, benchfix::kBenchPassword, path, id)) {
    std::fprintf(stderr, "cannot seal the vault\n");
    std::_Exit(1);
  }
  benchfix::write_accounts(path, count);
}

// Waits for the locked gate, unlocks, and answers the milliseconds from the
// press to the painted header. Waits for the page's own state, with no limit.
constexpr const char* kUnlockToHome = R"JS(
const seen = (sel) => new Promise((resolve) => {
  const now = document.querySelector(sel);
  if (now) return resolve(now);
  const o = new MutationObserver(() => {
    const el = document.querySelector(sel);
    if (el) { o.disconnect(); resolve(el); }
  });
  o.observe(document, {childList: true, subtree: true, attributes: true});
});
const painted = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
await seen('.vault-gate[data-vault-state="locked"]');
const field = await seen('[placeholder="password"]');
field.value = password;
field.dispatchEvent(new Event('input', {bubbles: true}));
await painted();
const press = () => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Unlock' && !b.disabled);
let b = press();
while (!b) { await painted(); b = press(); }
const t0 = performance.now();
b.click();
await seen('.account-switcher');
await painted();
return performance.now() - t0;
)JS";

void on_done(GObject* src, GAsyncResult* res, gpointer) {
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
  if (v == nullptr) {
    std::fprintf(stderr, "unlock failed: %s\n", err ? err->message : "?");
    std::_Exit(1);
  }
  const double home_ms = jsc_value_to_double(v);
  const auto t0 = std::chrono::steady_clock::now();
  const bool ok = benchfix::bare_argon2id();
  const double argon_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (!ok) std::_Exit(1);
  std::printf("{\"unlock_home_ms\": %.1f, \"argon2id_ms\": %.1f}\n", home_ms, argon_ms);
  std::fflush(stdout);
  std::_Exit(0);
}

void on_load(WebKitWebView* view, WebKitLoadEvent ev, gpointer) {
  static bool started = false;
  if (ev != WEBKIT_LOAD_FINISHED || started) return;
  started = true;
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "password", g_variant_new_string(std::string(benchfix::kBenchPassword).c_str()));
  webkit_web_view_call_async_javascript_function(view, kUnlockToHome, -1, g_variant_builder_end(&b), nullptr,
                                                 nullptr, nullptr, on_done, nullptr);
}

}  // namespace

// compare_harness gives the launch time first, then the extra argument.
int main(int argc, char** argv) {
  seal_vault(argc > 2 ? std::max(1, std::atoi(argv[2])) : 1);
  wallet_native_lib::RunHooks hooks;
  hooks.probe = [](shell::Window& w) { g_signal_connect(w.web_view(), "load-changed", G_CALLBACK(on_load), nullptr); };
  return wallet_native_lib::run_with(hooks);
}
