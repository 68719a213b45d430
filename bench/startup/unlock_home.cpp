// From unlock to the home page in the wallet's own window: a sealed vault
// of as many accounts as the second argument says (default 1) waits at the locked gate; the
// page types the password and presses Unlock, and the figure runs until the
// window shows the home's own content (the Portfolio, not only the unlocked
// header): until the page has painted it, and then until the display holds
// it, read back from the X server after each frame GTK paints (the web
// process paints the frame and hands it to this process, which draws it into
// the window on a frame of its own; the page's word and the display come in
// either order).
// Beside it, the time of the real vault_unlock
// command itself (from the call reaching the native side to its answer
// leaving it), and the bare Argon2id derivation the unlock is built on,
// measured in the same process right after as its floor: on fresh memory as
// the wallet's derivation is (argon2_floor.h), and warm, in memory already
// written (the computation alone). Each floor is the median of three. The
// command and the bare floor are timed twice: elapsed, and as the wallet
// process's processor time over the call (the command is called on the main
// thread and derives on a short-lived thread of its own), which other work
// on a loaded machine does not lengthen.
// Prints {"unlock_home_ms", "vault_unlock_ms", "argon2id_ms",
// "argon2id_warm_ms", "unlock_over_argon2id", "home_over_argon2id",
// "vault_unlock_cpu_ms", "argon2id_cpu_ms", "unlock_cpu_over_argon2id_cpu",
// "native_pss_kib", "native_anon_kib"}, the last two the wallet process's
// proportional set size and its anonymous memory (its own, whatever other
// processes share) once the home has painted.
// "unlock_painted_ms" is the press to the page's own paint, and
// "shown_after_painted_ms" from the page's word to the display holding the
// home (unlock_home_ms is their sum).
// The parts of unlock_painted_ms, on the native side's clock: "refresh_calls_ms"
// from vault_unlock's answer to accounts_list's arrival (the page's turn and
// the refresh's first calls), "accounts_list_ms" from its arrival to its
// answer, "page_to_paint_ms" from that answer to the page's word that the
// home has painted (bench_painted, sent after the two frames), and
// "main_loop_held_max_ms", the longest the main loop went without turning
// from vault_unlock's answer to that word (the unlock itself runs on the
// main loop, as the command is made to). Over the same span "page_cpu_ms" is
// the processor time of the page's thread (the web process's main thread),
// which other work on a loaded machine does not lengthen.
// With ",bracketed" in the argument the bare floor is also derived on the
// main thread just before the command runs and just after it has answered
// (before the page has the answer), so that it meets the same moment of the
// page's work as the unlock does; it adds "argon2id_beside_ms" (the mean of
// the two) and "unlock_over_argon2id_beside". unlock_home_ms then includes
// those two derivations and is no figure of the wallet.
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
#include "held_watch.h"
#include "lib/app.h"
#include "sealed_home.h"
#include "shell/shell.h"

namespace {

using Clock = std::chrono::steady_clock;

// The unlock steps, then the milliseconds from the press to the painted
// home: the Portfolio's own content, which is what the user waits for; the
// native side hears of the paint through bench_painted. Beside them, where
// the window shows the home's summary: the row of the top edge of its card,
// in the web view, at the view's middle column (the card spans it).
const std::string kUnlockToHome = std::string(sealedhome::kUnlockSteps) + R"JS(
const t0 = await unlockPressed();
await seen('.account-switcher');
const home = await seen('.portfolio-page');
await painted();
const ms = performance.now() - t0;
await window.__MORV_IPC__.invoke('bench_painted', {});
const card = home.querySelector('.portfolio-summary').getBoundingClientRect();
const mid = innerWidth / 2;
return {ms, edge: card.left < mid && card.right > mid ? card.top + 1 : -1};
)JS";

// The summary card's top edge, as the page draws it.
constexpr int kEdge[3] = {0xe8, 0xb9, 0x23};

// The window as the display holds it, from the unlock's answer on: after each
// frame GTK has painted, the web view's middle column of pixels read back
// from the X server, with the time it was read.
struct Column {
  Clock::time_point at;
  std::vector<std::array<int, 3>> rows;
};
std::vector<Column> columns;
bool columns_wanted = false;
GtkWidget* view_widget = nullptr;

// The vault_unlock call as the native side saw it, on the main thread: the
// time and the main thread's processor time at the call and at its answer.
Clock::time_point unlock_called, unlock_answered;
double unlock_called_cpu = 0, unlock_answered_cpu = 0;
bool bracketed = false;
double floor_before_ms = 0, floor_after_ms = 0;
// The last accounts_list after the unlock (the one the header shows), and
// the page's word that the home has painted.
Clock::time_point list_called, list_answered, painted_at;
bool unlocked = false;
double page_cpu_at_unlock = 0, page_cpu_at_paint = 0;
// The web processes, found once the page has loaded: the page's processor
// time is read at the unlock's answer before the page has that answer, so
// no walk of /proc may lengthen what the user waits for.
std::vector<pid_t> web_pids;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double floor_now() {
  const auto t = benchfix::argon2id_time(false);
  if (t.ms < 0) std::_Exit(1);
  return t.ms;
}

// The median of three floor derivations, elapsed and processor time apart.
benchfix::FloorTime median_of_three(bool warm) {
  std::array<double, 3> ms{}, cpu{};
  for (int i = 0; i < 3; ++i) {
    const auto t = benchfix::argon2id_time(warm);
    if (t.ms < 0) std::_Exit(1);
    ms[i] = t.ms;
    cpu[i] = t.cpu_ms;
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  return {ms[1], cpu[1]};
}

void read_column(GdkFrameClock*, gpointer) {
  if (!columns_wanted) return;
  GtkWidget* top = gtk_widget_get_toplevel(view_widget);
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(view_widget, top, gtk_widget_get_allocated_width(view_widget) / 2, 0, &x, &y);
  const int height = gtk_widget_get_allocated_height(view_widget);
  GdkPixbuf* pb = gdk_pixbuf_get_from_window(gtk_widget_get_window(top), x, y, 1, height);
  Column c{Clock::now(), {}};
  if (pb != nullptr) {
    const guchar* px = gdk_pixbuf_get_pixels(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb), n = gdk_pixbuf_get_n_channels(pb);
    (void)n;  // RGB first, with or without alpha
    for (int r = 0; r < gdk_pixbuf_get_height(pb); ++r) {
      const guchar* p = px + r * stride;
      c.rows.push_back({p[0], p[1], p[2]});
    }
    g_object_unref(pb);
  }
  columns.push_back(std::move(c));
}

// When the display first held the summary's edge at `row` of the web view
// (read after a painted frame), waiting for further frames until it does.
Clock::time_point shown_at(int row) {
  const auto edge = [row](const Column& c) {
    if (row < 0 || row >= static_cast<int>(c.rows.size())) return false;
    const auto& p = c.rows[row];
    for (int i = 0; i < 3; ++i)
      if (std::abs(p[i] - kEdge[i]) > 8) return false;
    return true;
  };
  for (std::size_t seen = 0;; g_main_context_iteration(nullptr, TRUE))
    for (; seen < columns.size(); ++seen)
      if (edge(columns[seen])) return columns[seen].at;
}

void on_done(GObject* src, GAsyncResult* res, gpointer) {
  JSCValue* v = sealedhome::page_answer(src, res, "unlock");
  const double home_ms = jsc_value_to_double(jsc_value_object_get_property(v, "ms"));
  const int edge = jsc_value_to_int32(jsc_value_object_get_property(v, "edge"));
  if (edge < 0) {
    std::fprintf(stderr, "the summary card does not span the view's middle\n");
    std::_Exit(1);
  }
  const double shown_after_ms = ms_between(painted_at, shown_at(edge));
  columns_wanted = false;
  const double shown_ms = home_ms + shown_after_ms;
  const long pss = startbench::pss_kib(getpid());  // before the floor's own derivations
  const long anon = startbench::proc_kib(getpid(), "smaps_rollup", "Anonymous:");
  const double unlock_ms = ms_between(unlock_called, unlock_answered);
  const double unlock_cpu_ms = unlock_answered_cpu - unlock_called_cpu;
  const auto bare = median_of_three(false);
  (void)benchfix::warm_argon2id();  // writes the warm block first
  const auto warm = median_of_three(true);
  std::printf(
      "{\"unlock_home_ms\": %.1f, \"vault_unlock_ms\": %.1f, \"argon2id_ms\": %.1f, \"argon2id_warm_ms\": %.1f, "
      "\"unlock_over_argon2id\": %.3f, \"home_over_argon2id\": %.3f, \"vault_unlock_cpu_ms\": %.1f, "
      "\"argon2id_cpu_ms\": %.1f, \"unlock_cpu_over_argon2id_cpu\": %.3f, \"native_pss_kib\": %ld, "
      "\"native_anon_kib\": %ld, \"refresh_calls_ms\": %.1f, \"accounts_list_ms\": %.1f, \"page_to_paint_ms\": %.1f, "
      "\"main_loop_held_max_ms\": %.1f, \"page_cpu_ms\": %.1f, \"unlock_painted_ms\": %.1f, "
      "\"shown_after_painted_ms\": %.1f",
      shown_ms, unlock_ms, bare.ms, warm.ms, unlock_ms / bare.ms, shown_ms / bare.ms, unlock_cpu_ms, bare.cpu_ms,
      unlock_cpu_ms / bare.cpu_ms, pss, anon, ms_between(unlock_answered, list_called),
      ms_between(list_called, list_answered), ms_between(list_answered, painted_at), heldwatch::held_max_ms(),
      page_cpu_at_paint - page_cpu_at_unlock, home_ms, shown_after_ms);
  if (bracketed) {
    const double beside = (floor_before_ms + floor_after_ms) / 2;
    std::printf(", \"argon2id_beside_ms\": %.1f, \"unlock_over_argon2id_beside\": %.3f", beside, unlock_ms / beside);
  }
  std::printf("}\n");
  std::fflush(stdout);
  std::_Exit(0);
}

void on_load(WebKitWebView* view, WebKitLoadEvent ev, gpointer) {
  if (!sealedhome::first_load_finished(ev)) return;
  web_pids = startbench::web_processes();
  view_widget = GTK_WIDGET(view);
  g_signal_connect(gtk_widget_get_frame_clock(gtk_widget_get_toplevel(view_widget)), "after-paint",
                   G_CALLBACK(read_column), nullptr);
  heldwatch::start();
  sealedhome::call_page(view, kUnlockToHome, {{"password", std::string(benchfix::kBenchPassword)}}, on_done);
}

bool on_bench_command(const std::string& name, const shell::Reply& reply) {
  if (name != "bench_painted") return false;
  painted_at = Clock::now();
  page_cpu_at_paint = startbench::main_threads_cpu_ms(web_pids);
  heldwatch::state().watching = false;
  reply.ok("null");
  return true;
}

}  // namespace

// compare_harness gives the launch time first, then the extra argument: the
// number of accounts, and ",plain-heap" after it for the program without its
// heap setting, or ",bracketed" for the floor beside the command.
int main(int argc, char** argv) {
  const std::string extra = argc > 2 ? argv[2] : "";
  sealedhome::seal_vault("unlock_home_subject", std::max(1, std::atoi(extra.c_str())));
  wallet_native_lib::RunHooks hooks;
  hooks.plain_heap = extra.find(",plain-heap") != std::string::npos;
  bracketed = extra.find(",bracketed") != std::string::npos;
  hooks.extra_command = on_bench_command;
  hooks.on_command = [](const std::string& name) {
    if (name == "accounts_list" && unlocked) list_called = Clock::now();
    if (name != "vault_unlock") return;
    if (bracketed) floor_before_ms = floor_now();
    unlock_called_cpu = benchfix::process_cpu_ms();
    unlock_called = Clock::now();
  };
  hooks.on_answer = [](const std::string& name, bool ok) {
    if (name == "accounts_list" && unlocked) list_answered = Clock::now();
    if (name != "vault_unlock") return;
    unlock_answered = Clock::now();
    unlock_answered_cpu = benchfix::process_cpu_ms();
    if (bracketed) floor_after_ms = floor_now();
    if (!ok) {
      std::fprintf(stderr, "vault_unlock failed\n");
      std::_Exit(1);
    }
    unlocked = true;
    columns_wanted = true;
    page_cpu_at_unlock = startbench::main_threads_cpu_ms(web_pids);
    // Watched from here: the unlock itself holds the loop by design.
    auto& watch = heldwatch::state();
    watch.watching = true;
    watch.last = Clock::now();
  };
  hooks.probe = [](shell::Window& w) { g_signal_connect(w.web_view(), "load-changed", G_CALLBACK(on_load), nullptr); };
  return wallet_native_lib::run_with(hooks);
}
