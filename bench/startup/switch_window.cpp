// Switching account in the wallet's own window: a sealed vault of as many
// accounts as the second argument says (default 10) is unlocked through the
// page, then the page picks other accounts in the switcher one after another
// (among those its drop-down holds: past 100, the 100 around the active one).
// Each switch runs from the pick until the switcher is enabled again, shows
// the picked account and names another address (switch_shown_ms), and has
// painted (switch_painted_ms, the figure of switch_median_ms): the real
// account_select and the refresh after it, through the command channel.
// Meanwhile a high-priority tick on the main loop records the longest time
// the loop went without turning (main_loop_held_max_ms; a frame is 16 ms).
// The main loop also notes when each page call arrives: select_round_trip_ms
// runs from account_select's arrival to the arrival of the page's next call
// (the command, its answer and the page's turn), and calls_per_switch counts
// the page calls of a switch. account_select_native_ms is the command's own
// work (vault::set_active_account on the same file, in the same process)
// timed once the page is done. Every figure but the maximum is a median.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "held_watch.h"
#include "lib/app.h"
#include "sealed_home.h"
#include "shell/shell.h"
#include "vault/accounts_ops.h"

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
const shownTimes = [];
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
  const shownAt = () => (chooser().value === to && shownTitle() !== before ? performance.now() : 0);
  let shown = shownAt();
  while (!done()) {
    await new Promise((r) => requestAnimationFrame(r));
    shown = shown || shownAt();
  }
  shown = shown || performance.now();
  await painted();
  const end = performance.now();
  times.push(end - t0);
  shownTimes.push(shown - t0);
  await window.__MORV_IPC__.invoke('bench_switch_end', {});
}
await window.__MORV_IPC__.invoke('bench_watch_off', {});
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
return [median(times), Math.max(...times), median(shownTimes)];
)JS";

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double median_of(std::vector<double> xs) {
  if (xs.empty()) return 0;
  std::sort(xs.begin(), xs.end());
  return xs[xs.size() / 2];
}

// What the main loop sees of each switch: when account_select arrived, when
// the page's next call did, and how many calls the switch made.
struct Calls {
  bool watching = false;
  std::vector<double> select_round_trips;
  std::vector<double> per_switch;
  int calls = 0;
  std::optional<Clock::time_point> select_at;
};

Calls& calls() {
  static Calls c;
  return c;
}

void on_command(const std::string& name) {
  Calls& c = calls();
  if (name == "bench_watch_on") c.watching = true;
  if (!c.watching || name.rfind("bench_", 0) == 0) {
    if (name == "bench_switch_end" && c.watching) {
      c.per_switch.push_back(c.calls);
      c.calls = 0;
    }
    if (name == "bench_watch_off") c.watching = false;
    return;
  }
  ++c.calls;
  const auto now = Clock::now();
  if (c.select_at) c.select_round_trips.push_back(ms_between(*c.select_at, now));
  c.select_at.reset();
  if (name == "account_select") c.select_at = now;
}

bool on_bench_command(const std::string& name, const shell::Reply& reply) {
  if (name == "bench_switch_end") {
    reply.ok("null");
    return true;
  }
  return heldwatch::on_bench_command(name, reply);
}

// The command's own work on the same file, alternating between two accounts.
double native_select_ms(int count) {
  std::vector<double> times;
  for (int k = 0; k < 9; ++k) {
    const auto t0 = Clock::now();
    if (!vault::set_active_account(sealedhome::vault_path(),
                                   static_cast<std::uint32_t>(k % 2 ? count - 1 : count / 2))) {
      std::fprintf(stderr, "account_select failed\n");
      std::_Exit(1);
    }
    times.push_back(ms_between(t0, Clock::now()));
  }
  return median_of(times);
}

int account_count = 10;

void on_done(GObject* src, GAsyncResult* res, gpointer) {
  JSCValue* v = sealedhome::page_answer(src, res, "switching");
  JSCValue* median = jsc_value_object_get_property_at_index(v, 0);
  JSCValue* max = jsc_value_object_get_property_at_index(v, 1);
  JSCValue* shown = jsc_value_object_get_property_at_index(v, 2);
  std::printf(
      "{\"switch_median_ms\": %.1f, \"switch_max_ms\": %.1f, \"main_loop_held_max_ms\": %.1f, "
      "\"switch_shown_ms\": %.1f, \"switch_painted_ms\": %.1f, \"select_round_trip_ms\": %.1f, "
      "\"calls_per_switch\": %.0f, \"account_select_native_ms\": %.2f}\n",
      jsc_value_to_double(median), jsc_value_to_double(max), heldwatch::held_max_ms(), jsc_value_to_double(shown),
      jsc_value_to_double(median), median_of(calls().select_round_trips), median_of(calls().per_switch),
      native_select_ms(account_count));
  std::fflush(stdout);
  std::_Exit(0);
}

void on_load(WebKitWebView* view, WebKitLoadEvent ev, gpointer) {
  if (!sealedhome::first_load_finished(ev)) return;
  heldwatch::start();
  sealedhome::call_page(view, kSwitches, {{"password", std::string(benchfix::kBenchPassword)}, {"switches", "15"}},
                        on_done);
}

}  // namespace

// compare_harness gives the launch time first, then the extra argument.
int main(int argc, char** argv) {
  const int count = argc > 2 ? std::atoi(argv[2]) : 0;
  account_count = count >= 2 ? count : 10;
  sealedhome::seal_vault("switch_window_subject", account_count);
  wallet_native_lib::RunHooks hooks;
  hooks.extra_command = on_bench_command;
  hooks.on_command = on_command;
  hooks.probe = [](shell::Window& w) { g_signal_connect(w.web_view(), "load-changed", G_CALLBACK(on_load), nullptr); };
  return wallet_native_lib::run_with(hooks);
}
