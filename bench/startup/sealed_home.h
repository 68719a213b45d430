// Shared by the window benchmarks that start at the locked gate: a sealed
// vault of N accounts at the wallet's own place, and the page steps that
// unlock it.
#pragma once

#include <webkit2/webkit2.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "../accounts_fixture.h"
#include "../argon2_floor.h"
#include "../sealed_fixture.h"
#include "lib/core/config.h"
#include "lib/core/startup.h"
#include "vault/sealed.h"

namespace sealedhome {

inline std::filesystem::path vault_path() {
  auto dir =
      morv::startup::resolve_data_dir(morv::startup::PathEnvironment::process(), morv::config::identity().identifier);
  return dir.path / "vault.json";
}

// A sealed seed vault of `count` accounts at the wallet's own place, which
// must lie in a temporary data home (as compare_harness gives): a vault left
// there by an earlier round is replaced, and no other vault is touched.
inline void seal_vault(const char* subject, int count) {
  const char* home = std::getenv("XDG_DATA_HOME");
  const std::string tmp = std::filesystem::temp_directory_path().string() + "/";
  if (home == nullptr || std::string(home).rfind(tmp, 0) != 0) {
    std::fprintf(stderr, "%s: run it under compare_harness (XDG_DATA_HOME in %s)\n", subject, tmp.c_str());
    std::_Exit(2);
  }
  const auto path = vault_path();
  std::filesystem::remove_all(path.parent_path());
  std::filesystem::create_directories(path.parent_path());
  if (!benchfix::seal_bench_vault(path)) {
    std::fprintf(stderr, "cannot seal the vault\n");
    std::_Exit(1);
  }
  benchfix::write_accounts(path, count);
}

// Page statements: `seen(selector)` waits for an element the page shows (one
// drawn ahead out of reach, inside an inert part, is not), `painted()` until
// the next frame has painted (a frame's animation callbacks run just before
// its paint, and a task one of them queues runs right after it), and
// `unlockPressed()` waits for the locked gate, types `password` and resolves
// with the press's performance.now(). Waits for the page's own state, with
// no limit.
inline constexpr const char* kUnlockSteps = R"JS(
const shown = (sel) => [...document.querySelectorAll(sel)].find((el) => !el.closest('[inert]'));
const seen = (sel) => new Promise((resolve) => {
  const now = shown(sel);
  if (now) return resolve(now);
  const o = new MutationObserver(() => {
    const el = shown(sel);
    if (el) { o.disconnect(); resolve(el); }
  });
  o.observe(document, {childList: true, subtree: true, attributes: true});
});
const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
const unlockPressed = async () => {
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
  return t0;
};
)JS";

// Runs the async page function `body` with the string arguments `args`
// (the password of the sealed vault among them when the page needs it),
// `done` receiving its answer.
inline void call_page(WebKitWebView* view, const std::string& body,
                      std::initializer_list<std::pair<const char*, std::string>> args, GAsyncReadyCallback done) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  for (const auto& [name, value] : args) g_variant_builder_add(&b, "{sv}", name, g_variant_new_string(value.c_str()));
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, g_variant_builder_end(&b), nullptr, nullptr,
                                                 nullptr, done, nullptr);
}

// True on the first time the page has finished loading, false before and after.
inline bool first_load_finished(WebKitLoadEvent ev) {
  static bool started = false;
  if (ev != WEBKIT_LOAD_FINISHED || started) return false;
  started = true;
  return true;
}

// What the page function answered; when it threw, says so and ends the process.
inline JSCValue* page_answer(GObject* src, GAsyncResult* res, const char* what) {
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
  if (v == nullptr) {
    std::fprintf(stderr, "%s failed: %s\n", what, err ? err->message : "?");
    std::_Exit(1);
  }
  return v;
}

}  // namespace sealedhome
