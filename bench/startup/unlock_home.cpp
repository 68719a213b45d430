// From unlock to the home page in the wallet's own window: a sealed vault
// of as many accounts as the second argument says (default 1) waits at the locked gate; the
// page types the password and presses Unlock, and the figure runs until the
// unlocked header has painted. The bare Argon2id derivation the unlock is
// built on is measured in the same process right after, as its floor (in
// memory already written: the computation alone).
// Prints {"unlock_home_ms": ..., "argon2id_ms": ..., "native_pss_kib": ...},
// the last the wallet process's proportional set size once the header has
// painted.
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

#include "common.h"
#include "lib/app.h"
#include "sealed_home.h"
#include "shell/shell.h"

namespace {

// The unlock steps, then the milliseconds from the press to the painted header.
const std::string kUnlockToHome = std::string(sealedhome::kUnlockSteps) + R"JS(
const t0 = await unlockPressed();
await seen('.account-switcher');
await painted();
return performance.now() - t0;
)JS";

void on_done(GObject* src, GAsyncResult* res, gpointer) {
  JSCValue* v = sealedhome::page_answer(src, res, "unlock");
  const double home_ms = jsc_value_to_double(v);
  const long pss = startbench::pss_kib(getpid());  // before the floor's own derivation
  bool ok = benchfix::bare_argon2id();  // writes the floor's memory first
  const auto t0 = std::chrono::steady_clock::now();
  ok = benchfix::bare_argon2id() && ok;
  const double argon_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (!ok) std::_Exit(1);
  std::printf("{\"unlock_home_ms\": %.1f, \"argon2id_ms\": %.1f, \"native_pss_kib\": %ld}\n", home_ms, argon_ms, pss);
  std::fflush(stdout);
  std::_Exit(0);
}

void on_load(WebKitWebView* view, WebKitLoadEvent ev, gpointer) {
  if (!sealedhome::first_load_finished(ev)) return;
  sealedhome::call_page(view, kUnlockToHome, {{"password", std::string(benchfix::kBenchPassword)}}, on_done);
}

}  // namespace

// compare_harness gives the launch time first, then the extra argument: the
// number of accounts, and ",plain-heap" after it for the program without its
// heap setting.
int main(int argc, char** argv) {
  const std::string extra = argc > 2 ? argv[2] : "";
  sealedhome::seal_vault("unlock_home_subject", std::max(1, std::atoi(extra.c_str())));
  wallet_native_lib::RunHooks hooks;
  hooks.plain_heap = extra.find(",plain-heap") != std::string::npos;
  hooks.probe = [](shell::Window& w) { g_signal_connect(w.web_view(), "load-changed", G_CALLBACK(on_load), nullptr); };
  return wallet_native_lib::run_with(hooks);
}
