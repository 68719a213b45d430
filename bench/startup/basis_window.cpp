// Recording swaps in a large cost-basis ledger in the wallet's own window:
// a ledger file of as many entries as the second argument says (default 10)
// lies in the wallet's basis directory; the page loads it with the
// interface's own ledger module (bundled apart, its path in
// MORV_BENCH_LEDGER_SCRIPT) and records three swaps in it, each through the
// real command channel and basis_save. The file is in the stored form the
// page writes, so each swap sends only its two entries, added at the end of
// the stored array. Figures: the median time of a recorded swap, the longest
// the main loop went without turning and the longest the page went without
// turning while they ran (a frame is 16 ms), and then the wallet process's
// proportional set size and the freed memory its heap still holds; last,
// whether the file read back afterwards is exactly the page's ledger as one
// whole save would write it, and how many entries it holds.
// Prints {"swap_record_ms": ..., "main_loop_held_max_ms": ..., "page_held_max_ms": ...,
//         "native_pss_kib": ..., "native_heap_free_kib": ..., "ledger_file_whole": 1 (0 when not), "entries": ...}.
#include <gtk/gtk.h>
#include <malloc.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common.h"
#include "held_watch.h"
#include "lib/app.h"
#include "sealed_home.h"
#include "shell/shell.h"

namespace {

// The ledger's account: text that is not bech32 is its own file key.
constexpr const char* kAccount = "benchledger";

// A ledger of `rows` entries in the interface's stored form, each of about
// 160 bytes (100,000 come to some 15.8 MB).
void write_ledger(int rows) {
  const auto dir = sealedhome::vault_path().parent_path() / "basis";
  std::filesystem::create_directories(dir);
  std::string text = "[";
  for (int i = 0; i < rows; ++i) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "%s{\"denom\":\"uatom\",\"amount\":%s%d.125,\"costUsd\":%s,%s\"ts\":%lld,\"kind\":\"swap\",\"ref\":\"%064x\"}",
                  i ? "," : "", i % 2 ? "-" : "", 1 + i % 97, i % 2 ? "0" : "12.5", i % 2 ? "\"proceedsUsd\":13.75," : "",
                  1700000000000LL + i, i);
    text += line;
  }
  text += "]";
  std::ofstream(dir / (std::string(kAccount) + ".json"), std::ios::binary) << text;
}

std::string read_script() {
  const char* path = std::getenv("MORV_BENCH_LEDGER_SCRIPT");
  std::ifstream f(path ? path : "");
  if (!path || !f) {
    std::fprintf(stderr, "basis_window_subject: MORV_BENCH_LEDGER_SCRIPT must name the bundled ledger module\n");
    std::_Exit(2);
  }
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// After the module: loads the ledger, records three swaps, answers
// [median ms, page held ms, entries after, whether the file is the ledger].
constexpr const char* kRecord = R"JS(
const L = window.__MORV_BENCH_LEDGER__;
await L.ensureLedgerLoaded(account);
let pageHeld = 0, watching = true, last = performance.now();
const turn = () => { const now = performance.now(); pageHeld = Math.max(pageHeld, now - last); last = now; if (watching) setTimeout(turn, 0); };
await window.__MORV_IPC__.invoke('bench_watch_on', {});
setTimeout(turn, 0);
const times = [];
for (let k = 0; k < 3; ++k) {
  const t0 = performance.now();
  await L.recordSwap(account, 'uatom', 10, 'uosmo', 5, 20, 'swap' + k);
  times.push(performance.now() - t0);
}
watching = false;
await window.__MORV_IPC__.invoke('bench_watch_off', {});
times.sort((a, b) => a - b);
const entries = L.ledgerEntries(account);
const stored = await window.__MORV_IPC__.invoke('basis_load', { key: account });
return [times[1], pageHeld, entries.length, stored === JSON.stringify(entries)];
)JS";

// The process's memory as the swaps left it, taken when the page stops the
// watch (before it reads the file back for the check).
struct Memory {
  long pss_kib = 0;
  std::size_t heap_free_kib = 0;
};
Memory after_swaps;

bool on_bench_command(const std::string& name, const shell::Reply& reply) {
  if (name == "bench_watch_off") after_swaps = {startbench::pss_kib(getpid()), mallinfo2().fordblks / 1024};
  return heldwatch::on_bench_command(name, reply);
}

void on_done(GObject* src, GAsyncResult* res, gpointer) {
  JSCValue* v = sealedhome::page_answer(src, res, "recording");
  const double median = jsc_value_to_double(jsc_value_object_get_property_at_index(v, 0));
  const double page_held = jsc_value_to_double(jsc_value_object_get_property_at_index(v, 1));
  const double held = heldwatch::held_max_ms();
  const int entries = jsc_value_to_int32(jsc_value_object_get_property_at_index(v, 2));
  const bool whole = jsc_value_to_boolean(jsc_value_object_get_property_at_index(v, 3));
  std::printf("{\"swap_record_ms\": %.1f, \"main_loop_held_max_ms\": %.1f, \"page_held_max_ms\": %.1f, "
              "\"native_pss_kib\": %ld, \"native_heap_free_kib\": %zu, \"ledger_file_whole\": %d, \"entries\": %d}\n",
              median, held, page_held, after_swaps.pss_kib, after_swaps.heap_free_kib, whole ? 1 : 0,
              entries);
  std::fflush(stdout);
  std::_Exit(0);
}

void on_load(WebKitWebView* view, WebKitLoadEvent ev, gpointer) {
  if (!sealedhome::first_load_finished(ev)) return;
  heldwatch::start();
  static const std::string body = read_script() + kRecord;
  sealedhome::call_page(view, body, {{"account", kAccount}}, on_done);
}

}  // namespace

// compare_harness gives the launch time first, then the extra argument.
int main(int argc, char** argv) {
  sealedhome::seal_vault("basis_window_subject", 1);
  const int rows = argc > 2 ? std::atoi(argv[2]) : 0;
  write_ledger(rows >= 1 ? rows : 10);
  wallet_native_lib::RunHooks hooks;
  hooks.extra_command = on_bench_command;
  hooks.probe = [](shell::Window& w) { g_signal_connect(w.web_view(), "load-changed", G_CALLBACK(on_load), nullptr); };
  return wallet_native_lib::run_with(hooks);
}
