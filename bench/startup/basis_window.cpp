// Loading a large cost-basis ledger and recording swaps in it, in the
// wallet's own window: a ledger file of as many entries as the second
// argument says (default 10) lies in the wallet's basis directory; the page
// loads it with the interface's own ledger module (bundled apart, its path
// in MORV_BENCH_LEDGER_SCRIPT) and records three swaps in it, each through
// the real command channel and basis_save. The file is in the stored form
// the page writes, so each swap sends only its two entries, added at the end
// of the stored array. Both sizes are timed from the same quiet moment: the
// locked gate painted and ten frames gone by, not the page's own start-up.
// Figures: of the load, its time, the longest the main loop and the page
// went without turning (a frame is 16 ms), and the wallet process's
// resident memory just before it and 3 s after it; of the swaps, the median
// time of one, the same two pauses, and then the process's proportional set
// size and the freed memory its heap still holds; last, whether the file
// read back afterwards is exactly the page's ledger as one whole save would
// write it, and how many entries it holds.
// Prints {"load_ms": ..., "load_main_loop_held_max_ms": ..., "load_page_held_max_ms": ...,
//         "rss_before_load_kib": ..., "rss_3s_after_load_kib": ..., "rss_load_growth_kib": ...,
//         "swap_record_ms": ..., "swap_main_loop_held_max_ms": ..., "swap_page_held_max_ms": ...,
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
    std::snprintf(
        line, sizeof line,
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

// After the module: waits for the quiet moment, takes the memory, loads the
// ledger while both pauses are watched, takes the memory again 3 s later,
// then records three swaps, watched the same way. Answers [median swap ms,
// page held during the swaps, entries after, whether the file is the
// ledger, load ms, page held during the load].
constexpr const char* kRecord = R"JS(
const L = window.__MORV_BENCH_LEDGER__;
const ipc = window.__MORV_IPC__;
await seen('.vault-gate[data-vault-state="locked"]');
for (let i = 0; i < 10; ++i) await painted();
let pageHeld = 0, watching = false, last = 0;
const turn = () => { const now = performance.now(); pageHeld = Math.max(pageHeld, now - last); last = now; if (watching) setTimeout(turn, 0); };
const watch = async () => { await ipc.invoke('bench_watch_on', {}); pageHeld = 0; watching = true; last = performance.now(); setTimeout(turn, 0); };
const unwatch = async (figure) => { watching = false; const held = Math.max(pageHeld, performance.now() - last); await ipc.invoke('bench_watch_off', {}); await ipc.invoke(figure, {}); return held; };
await ipc.invoke('bench_memory_before', {});
await watch();
const l0 = performance.now();
await L.ensureLedgerLoaded(account);
const loadMs = performance.now() - l0;
const loadHeld = await unwatch('bench_loaded');
await new Promise((r) => setTimeout(r, 3000));
await ipc.invoke('bench_memory_after', {});
await watch();
const times = [];
for (let k = 0; k < 3; ++k) {
  const t0 = performance.now();
  await L.recordSwap(account, 'uatom', 10, 'uosmo', 5, 20, 'swap' + k);
  times.push(performance.now() - t0);
}
const swapHeld = await unwatch('bench_swapped');
times.sort((a, b) => a - b);
const entries = L.ledgerEntries(account);
const stored = await ipc.invoke('basis_load', { key: account });
return [times[1], swapHeld, entries.length, stored === JSON.stringify(entries), loadMs, loadHeld];
)JS";

// The wallet process's resident memory (Rss of smaps_rollup) in KiB.
long rss_kib() { return startbench::proc_kib(getpid(), "smaps_rollup", "Rss:"); }

// What the native side takes while the page runs the steps above.
struct Figures {
  long rss_before_kib = 0, rss_after_kib = 0;
  double load_main_held_ms = 0, swap_main_held_ms = 0;
  long pss_kib = 0;
  std::size_t heap_free_kib = 0;
} figures;

bool on_bench_command(const std::string& name, const shell::Reply& reply) {
  Figures& f = figures;
  if (name == "bench_memory_before") {
    f.rss_before_kib = rss_kib();
  } else if (name == "bench_memory_after") {
    f.rss_after_kib = rss_kib();
  } else if (name == "bench_loaded") {
    f.load_main_held_ms = heldwatch::held_max_ms();
    heldwatch::reset();
  } else if (name == "bench_swapped") {
    f.swap_main_held_ms = heldwatch::held_max_ms();
    f.pss_kib = startbench::pss_kib(getpid());
    f.heap_free_kib = mallinfo2().fordblks / 1024;
  } else {
    return heldwatch::on_bench_command(name, reply);
  }
  reply.ok("null");
  return true;
}

void on_done(GObject* src, GAsyncResult* res, gpointer) {
  JSCValue* v = sealedhome::page_answer(src, res, "recording");
  auto at = [&](int i) { return jsc_value_to_double(jsc_value_object_get_property_at_index(v, i)); };
  const bool whole = jsc_value_to_boolean(jsc_value_object_get_property_at_index(v, 3));
  const Figures& f = figures;
  std::printf(
      "{\"load_ms\": %.1f, \"load_main_loop_held_max_ms\": %.1f, \"load_page_held_max_ms\": %.1f, "
      "\"rss_before_load_kib\": %ld, \"rss_3s_after_load_kib\": %ld, \"rss_load_growth_kib\": %ld, "
      "\"swap_record_ms\": %.1f, \"swap_main_loop_held_max_ms\": %.1f, \"swap_page_held_max_ms\": %.1f, "
      "\"native_pss_kib\": %ld, \"native_heap_free_kib\": %zu, \"ledger_file_whole\": %d, \"entries\": %d}\n",
      at(4), f.load_main_held_ms, at(5), f.rss_before_kib, f.rss_after_kib, f.rss_after_kib - f.rss_before_kib, at(0),
      f.swap_main_held_ms, at(1), f.pss_kib, f.heap_free_kib, whole ? 1 : 0, static_cast<int>(at(2)));
  std::fflush(stdout);
  std::_Exit(0);
}

void on_load(WebKitWebView* view, WebKitLoadEvent ev, gpointer) {
  if (!sealedhome::first_load_finished(ev)) return;
  heldwatch::start();
  static const std::string body = read_script() + sealedhome::kUnlockSteps + kRecord;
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
