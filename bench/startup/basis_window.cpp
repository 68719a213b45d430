// Loading a large cost-basis ledger and recording swaps in it, in the
// wallet's own window: a ledger file of as many entries as the second
// argument says (default 10) lies in the wallet's basis directory; the page
// loads it with the interface's own ledger (the page's side bundled apart,
// its path in MORV_BENCH_LEDGER_SCRIPT, which starts the ledger's worker
// script the interface ships) and records three swaps in it, each through
// the real command channel and basis_save. The file is in the stored form
// the page writes, so each swap sends only its two entries, added at the end
// of the stored array. Both sizes are timed from the same quiet moment: the
// locked gate painted, ten frames gone by and then three seconds in a row
// in which the page was never held over 8 ms, not the page's own start-up
// (which holds it up to a frame at times for a few seconds).
// Figures: of the load and then the portfolio's first walk of the loaded
// ledger (its positions and gains, timed apart as totals_ms), the load's
// time, the longest the main loop and the page went without turning over
// both (a frame is 16 ms), and the resident memory of the wallet process
// and of the web process (where the page and the ledger's worker live,
// with the target of at most +8 MiB in it 3 s after a 100,000-entry load)
// just before it and 3 s after it, the web process's growth also in its
// two parts, its own memory and the pages of mapped files; of the swaps, the median
// time of one, the same two pauses, and then the process's proportional set
// size and the freed memory its heap still holds; then whether the file
// read back afterwards is exactly the page's ledger as one whole save would
// write it, and how many entries it holds; last, two floors of the load's
// page pause, taken from the quiet moment before it: the page left alone
// for 1.5 s and the same slices fetched through the channel with nothing
// read (with how long that took), which is the page's share of the load,
// the ledger's worker reading them; and, for comparison, the same slices
// read into entries on the page itself, each dropped at once.
// Prints {"load_ms": ..., "load_main_loop_held_max_ms": ..., "load_page_held_max_ms": ...,
//         "rss_before_load_kib": ..., "rss_3s_after_load_kib": ..., "rss_load_growth_kib": ...,
//         "web_rss_before_load_kib": ..., "web_rss_3s_after_load_kib": ..., "web_rss_load_growth_kib": ...,
//         "web_rss_load_target_kib": 8192, "web_anon_load_growth_kib": ..., "web_file_load_growth_kib": ...,
//         "swap_record_ms": ..., "swap_main_loop_held_max_ms": ..., "swap_page_held_max_ms": ...,
//         "native_pss_kib": ..., "native_heap_free_kib": ..., "ledger_file_whole": 1 (0 when not), "entries": ...,
//         "alone_page_held_max_ms": ..., "channel_page_held_max_ms": ..., "channel_ms": ..., "totals_ms": ...,
//         "read_page_held_max_ms": ...}.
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

// After the module: waits for the quiet moment, then takes the page's
// pauses: the page left alone for 1.5 s, about as long as the load takes,
// the same slices fetched through the channel with nothing read, and (after
// the quiet again) fetched and read into entries on the page, each dropped
// at once, so nothing the page keeps counts. Waits for the quiet again,
// takes the memory, loads the ledger and walks it as the portfolio does
// while both pauses are watched, takes the memory again 3 s later, then
// records three swaps, watched the same way (the read on the page must
// have read as many entries as the ledger held before them). Answers [median swap ms, page held
// during the swaps, entries after, whether the file is the ledger, load ms,
// page held during the load and the walk, page held alone, page held by the
// channel, channel ms, walk ms, page held by the read floor].
constexpr const char* kRecord = R"JS(
const L = window.__MORV_BENCH_LEDGER__;
const ipc = window.__MORV_IPC__;
await seen('.vault-gate[data-vault-state="locked"]');
for (let i = 0; i < 10; ++i) await painted();
let pageHeld = 0, watching = false, last = 0;
const turn = () => { const now = performance.now(); pageHeld = Math.max(pageHeld, now - last); last = now; if (watching) setTimeout(turn, 0); };
const watch = async () => { await ipc.invoke('bench_watch_on', {}); pageHeld = 0; watching = true; last = performance.now(); setTimeout(turn, 0); };
const unwatch = async (figure) => { watching = false; const held = Math.max(pageHeld, performance.now() - last); await ipc.invoke('bench_watch_off', {}); await ipc.invoke(figure, {}); return held; };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The page's own start-up goes on for seconds after the gate paints (its
// modules compiled, its start-up garbage collected) and holds it nearly a
// frame at times, load or not: the quiet moment is the end of the first
// three seconds in a row in which the page was never held over 8 ms (or
// 30 s on).
const quiet = async () => {
  for (let k = 0, calm = 0; k < 30 && calm < 3; ++k) {
    await watch();
    await sleep(1000);
    calm = (await unwatch('bench_watch_reset')) <= 8 ? calm + 1 : 0;
  }
};
await quiet();
await watch();
await sleep(1500);
const aloneHeld = await unwatch('bench_watch_reset');
// Fetches the ledger's slices through the channel, a turn after each,
// handing each slice's text to `read`, and null once at the end.
const eachSlice = async (read) => {
  for (let from = 0, chain; ; ) {
    const slice = await ipc.invoke('basis_load', chain === undefined ? { key: account, from } : { key: account, from, chain });
    if (slice.next === null) return read(null);
    from = slice.next;
    chain = slice.chain;
    await sleep(0);
    await read(slice.text);
  }
};
await watch();
const c0 = performance.now();
await eachSlice(() => {});
const channelMs = performance.now() - c0;
const channelHeld = await unwatch('bench_watch_reset');
// The same slices again, each read into its entries on the page as the
// ledger reads them (pieces of about 16 K characters cut between two
// entries, each parsed on its own, a turn after 3 ms) and every entry
// dropped once read.
await quiet();
await watch();
let readCount = 0, rest = null;
await eachSlice(async (slice) => {
  if (slice === null) {
    readCount += JSON.parse('[' + rest).length;
    return;
  }
  // The file's opening bracket is left out of the pieces.
  let text = rest === null ? slice.slice(1) : rest + slice;
  let turn = performance.now();
  for (let at; (at = text.indexOf('},{', 16384)) >= 0; text = text.slice(at + 2)) {
    readCount += JSON.parse('[' + text.slice(0, at + 1) + ']').length;
    if (performance.now() - turn > 3) {
      await sleep(0);
      turn = performance.now();
    }
  }
  rest = text;
});
const readHeld = await unwatch('bench_watch_reset');
await quiet();
await ipc.invoke('bench_memory_before', {});
await watch();
const l0 = performance.now();
await L.ensureLedgerLoaded(account);
const loadMs = performance.now() - l0;
const t0 = performance.now();
await L.ledgerTotals(account);
const totalsMs = performance.now() - t0;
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
// Taken to the page only now: the load kept its entries in the ledger's worker.
const entries = await L.ledgerEntries(account);
if (readCount !== entries.length - 2 * times.length) throw new Error(`the read on the page read ${readCount} entries, the ledger holds ${entries.length}`);
const stored = await ipc.invoke('basis_load', { key: account });
return [times[1], swapHeld, entries.length, stored === JSON.stringify(entries), loadMs, loadHeld, aloneHeld, channelHeld, channelMs, totalsMs, readHeld];
)JS";

// The wallet process's resident memory (Rss of smaps_rollup) in KiB.
long rss_kib() { return startbench::proc_kib(getpid(), "smaps_rollup", "Rss:"); }
// The same of the web processes the wallet started, the page's among them:
// the whole, and its two parts, the processes' own (anonymous) memory and
// the pages of files they map (the engine's libraries among them, whose code
// a first worker or a first compile of the engine's top tier reads in once
// for the process's life).
struct WebRss {
  long all = 0, anon = 0, file = 0;
};
WebRss web_rss_kib() {
  WebRss r;
  for (pid_t p : startbench::children_named(getpid(), "WebKitWebProces")) {
    r.all += startbench::proc_kib(p, "smaps_rollup", "Rss:");
    r.anon += startbench::proc_kib(p, "status", "RssAnon:");
    r.file += startbench::proc_kib(p, "status", "RssFile:");
  }
  return r;
}
// What the load may add to the web process, 3 s after it, at 100,000 entries.
constexpr long kWebLoadTargetKib = 8 << 10;

// What the native side takes while the page runs the steps above.
struct Figures {
  long rss_before_kib = 0, rss_after_kib = 0;
  WebRss web_before, web_after;
  double load_main_held_ms = 0, swap_main_held_ms = 0;
  long pss_kib = 0;
  std::size_t heap_free_kib = 0;
} figures;

bool on_bench_command(const std::string& name, const shell::Reply& reply) {
  Figures& f = figures;
  if (name == "bench_memory_before") {
    f.rss_before_kib = rss_kib();
    f.web_before = web_rss_kib();
  } else if (name == "bench_memory_after") {
    f.rss_after_kib = rss_kib();
    f.web_after = web_rss_kib();
  } else if (name == "bench_loaded") {
    f.load_main_held_ms = heldwatch::held_max_ms();
    heldwatch::reset();
  } else if (name == "bench_watch_reset") {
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
      "\"web_rss_before_load_kib\": %ld, \"web_rss_3s_after_load_kib\": %ld, \"web_rss_load_growth_kib\": %ld, "
      "\"web_rss_load_target_kib\": %ld, \"web_anon_load_growth_kib\": %ld, \"web_file_load_growth_kib\": %ld, "
      "\"swap_record_ms\": %.1f, \"swap_main_loop_held_max_ms\": %.1f, \"swap_page_held_max_ms\": %.1f, "
      "\"native_pss_kib\": %ld, \"native_heap_free_kib\": %zu, \"ledger_file_whole\": %d, \"entries\": %d, "
      "\"alone_page_held_max_ms\": %.1f, \"channel_page_held_max_ms\": %.1f, \"channel_ms\": %.1f, \"totals_ms\": "
      "%.1f, \"read_page_held_max_ms\": %.1f}\n",
      at(4), f.load_main_held_ms, at(5), f.rss_before_kib, f.rss_after_kib, f.rss_after_kib - f.rss_before_kib,
      f.web_before.all, f.web_after.all, f.web_after.all - f.web_before.all, kWebLoadTargetKib,
      f.web_after.anon - f.web_before.anon, f.web_after.file - f.web_before.file, at(0), f.swap_main_held_ms, at(1),
      f.pss_kib, f.heap_free_kib, whole ? 1 : 0, static_cast<int>(at(2)), at(6), at(7), at(8), at(9), at(10));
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
