// From unlock to the home page in the wallet's own window: a sealed vault
// of as many accounts as the second argument says (default 1) waits at the locked gate; the
// page types the password and presses Unlock, and the figure runs until the
// unlocked header has painted. Beside it, the time of the real vault_unlock
// command itself (from the call reaching the native side to its answer
// leaving it), and the bare Argon2id derivation the unlock is built on,
// measured in the same process right after as its floor: on fresh memory as
// the wallet's derivation is (argon2_floor.h), and warm, in memory already
// written (the computation alone). Each floor is the median of three.
// Prints {"unlock_home_ms", "vault_unlock_ms", "argon2id_ms",
// "argon2id_warm_ms", "unlock_over_argon2id", "native_pss_kib"}, the last
// the wallet process's proportional set size once the header has painted.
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

// The vault_unlock call as the native side saw it: set on the main thread.
std::chrono::steady_clock::time_point unlock_called, unlock_answered;

double median_of_three(bool warm) {
  std::array<double, 3> ms{};
  for (double& m : ms) {
    m = benchfix::argon2id_ms(warm);
    if (m < 0) std::_Exit(1);
  }
  std::sort(ms.begin(), ms.end());
  return ms[1];
}

void on_done(GObject* src, GAsyncResult* res, gpointer) {
  JSCValue* v = sealedhome::page_answer(src, res, "unlock");
  const double home_ms = jsc_value_to_double(v);
  const long pss = startbench::pss_kib(getpid());  // before the floor's own derivations
  const double unlock_ms = std::chrono::duration<double, std::milli>(unlock_answered - unlock_called).count();
  const double argon_ms = median_of_three(false);
  (void)benchfix::warm_argon2id();  // writes the warm block first
  const double warm_ms = median_of_three(true);
  std::printf(
      "{\"unlock_home_ms\": %.1f, \"vault_unlock_ms\": %.1f, \"argon2id_ms\": %.1f, \"argon2id_warm_ms\": %.1f, "
      "\"unlock_over_argon2id\": %.3f, \"native_pss_kib\": %ld}\n",
      home_ms, unlock_ms, argon_ms, warm_ms, unlock_ms / argon_ms, pss);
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
  hooks.on_command = [](const std::string& name) {
    if (name == "vault_unlock") unlock_called = std::chrono::steady_clock::now();
  };
  hooks.on_answer = [](const std::string& name, bool ok) {
    if (name != "vault_unlock") return;
    unlock_answered = std::chrono::steady_clock::now();
    if (!ok) {
      std::fprintf(stderr, "vault_unlock failed\n");
      std::_Exit(1);
    }
  };
  hooks.probe = [](shell::Window& w) { g_signal_connect(w.web_view(), "load-changed", G_CALLBACK(on_load), nullptr); };
  return wallet_native_lib::run_with(hooks);
}
