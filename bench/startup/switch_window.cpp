// Switching account in the wallet's own window: a sealed vault of as many
// accounts as the second argument says (default 10) is unlocked through the
// page, then the page picks other accounts in the switcher one after another.
// Each switch runs from the pick until the switcher is enabled again, shows
// the picked account and names another address, and has painted: the real
// account_select and the refresh after it, through the command channel.
// Meanwhile a high-priority tick on the main loop records the longest time
// the loop went without turning (main_loop_held_max_ms; a frame is 16 ms).
// Prints {"switch_median_ms": ..., "switch_max_ms": ..., "main_loop_held_max_ms": ...}.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "held_watch.h"
#include "lib/app.h"
#include "sealed_home.h"
#include "shell/shell.h"

namespace {

// Unlocks, then makes `switches` switches; answers [median, max] in ms.
const std::string kSwitches = std::string(sealedhome::kUnlockSteps) + R"JS(
await unlockPressed();
await seen('.account-switcher');
await painted();
const shownTitle = () => document.querySelector('.account-switcher')?.getAttribute('title');
const chooser = () => document.querySelector('.account-select');
const count = chooser().options.length;
const times = [];
await window.__MORV_IPC__.invoke('bench_watch_on', {});
for (let k = 1; k <= Number(switches); ++k) {
  const select = chooser();
  const to = select.options[(k * 7919) % count].value;
  if (to === select.value) continue;
  const before = shownTitle();
  const t0 = performance.now();
  select.value = to;
  select.dispatchEvent(new Event('change', {bubbles: true}));
  const done = () => !chooser().disabled && chooser().value === to && shownTitle() !== before;
  while (!done()) await new Promise((r) => requestAnimationFrame(r));
  await painted();
  times.push(performance.now() - t0);
}
await window.__MORV_IPC__.invoke('bench_watch_off', {});
times.sort((a, b) => a - b);
return [times[Math.floor(times.length / 2)], times[times.length - 1]];
)JS";

void on_done(GObject* src, GAsyncResult* res, gpointer) {
  JSCValue* v = sealedhome::page_answer(src, res, "switching");
  JSCValue* median = jsc_value_object_get_property_at_index(v, 0);
  JSCValue* max = jsc_value_object_get_property_at_index(v, 1);
  std::printf("{\"switch_median_ms\": %.1f, \"switch_max_ms\": %.1f, \"main_loop_held_max_ms\": %.1f}\n",
              jsc_value_to_double(median), jsc_value_to_double(max), heldwatch::held_max_ms());
  std::fflush(stdout);
  std::_Exit(0);
}

void on_load(WebKitWebView* view, WebKitLoadEvent ev, gpointer) {
  if (!sealedhome::first_load_finished(ev)) return;
  heldwatch::start();
  sealedhome::call_page(view, kSwitches, {{"password", std::string(benchfix::kBenchPassword)}, {"switches", "15"}}, on_done);
}

}  // namespace

// compare_harness gives the launch time first, then the extra argument.
int main(int argc, char** argv) {
  const int count = argc > 2 ? std::atoi(argv[2]) : 0;
  sealedhome::seal_vault("switch_window_subject", count >= 2 ? count : 10);
  wallet_native_lib::RunHooks hooks;
  hooks.extra_command = heldwatch::on_bench_command;
  hooks.probe = [](shell::Window& w) { g_signal_connect(w.web_view(), "load-changed", G_CALLBACK(on_load), nullptr); };
  return wallet_native_lib::run_with(hooks);
}
