/*
 * Forks a child that runs the application and walks a list of steps through a chain of main-loop
 * callbacks, while the parent collects the answers. The chain starts when the page has loaded.
 * run_next picks the kind of step, a native check, key press or pointer click goes first where one
 * is asked for, and page scripts end in on_async_done, which stores the answer. step_done takes a
 * snapshot if wanted and moves on; after the last step finish writes the JSON to the pipe and
 * quits the main loop. The callbacks get no user data and share one ProbeState through g_probe,
 * which is set in the child before the application starts.
 */
#include "window_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "lib/app.h"
#include "lib/core/result.h"
#include "shell/shell.h"
#include "vault/bip39.h"
#include "vault/device.h"
#include "vault/keys.h"

namespace wintest {
namespace {

// Lives in the child alone. The callbacks find the step they belong to as run->steps[next], so one
// step at a time may be in flight.
struct ProbeState {
  // Borrowed: the child's copy of the caller's Run, valid because the child never returns from
  // run_in_window.
  const Run* run;
  int out_fd;
  // Index of the current step. It moves on after the step's answer and snapshot are finished, not
  // before, since both look the step up by it.
  size_t next = 0;
  int presses = 0;  // of the current key step
  // Set at the first finished load, so a later load cannot start a second chain over the same
  // steps.
  bool started = false;
  nlohmann::json answers = nlohmann::json::object();
  // Links in the order they were handed over, duplicates kept. finish stores them as "opened", so
  // a step of that name would lose its answer.
  nlohmann::json opened = nlohmann::json::array();
  shell::Window* window = nullptr;
  // When the probe gives up, in ms since the epoch (the page's Date.now()).
  long long gives_up_ms = 0;
};

ProbeState* g_probe = nullptr;

// Sends whatever answers exist so far, which is why the probe's timer can call it in the middle of
// a run. Closing the descriptor is what gives the parent its end of input.
void finish() {
  g_probe->answers["opened"] = g_probe->opened;
  std::string text = g_probe->answers.dump();
  size_t off = 0;
  // A pipe may take less than asked for in one write, so `off` counts what has gone and the rest
  // is offered again.
  while (off < text.size()) {
    ssize_t n = ::write(g_probe->out_fd, text.data() + off, text.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  ::close(g_probe->out_fd);
  gtk_main_quit();
}

void run_next();
void run_step_js();

// `next` still names the step being pictured here. A failed snapshot leaves no picture but does
// not stop the run.
void on_step_snapshot(GObject* src, GAsyncResult* res, gpointer) {
  GError* err = nullptr;
  cairo_surface_t* s = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(src), res, &err);
  if (s) {
    cairo_surface_write_to_png(s, g_probe->run->steps[g_probe->next].screenshot.c_str());
    cairo_surface_destroy(s);
  }
  g_clear_error(&err);
  ++g_probe->next;
  run_next();
}

// After a step's answer: its snapshot, if it asks for one, then the next step.
void step_done() {
  const Step& s = g_probe->run->steps[g_probe->next];
  if (!s.screenshot.empty()) {
    webkit_web_view_get_snapshot(g_probe->window->web_view(), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_step_snapshot, nullptr);
    return;
  }
  ++g_probe->next;
  // Goes back to the main loop between steps. Calling run_next directly would nest run_next and
  // step_done one level deeper for each native step. G_SOURCE_REMOVE makes the callback fire once.
  g_idle_add(
      [](gpointer) -> gboolean {
        run_next();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

// Runs xdotool with `args`; answers what went wrong, or "".
std::string xdotool(const std::string& args) {
  // GLib splits this line by shell quoting rules but starts no shell, so pipes and redirections
  // would not work in `args`. The call blocks the main loop until xdotool exits, and the window
  // handles the events after that.
  const std::string cmd = "xdotool " + args;
  gint status = 0;
  GError* err = nullptr;
  if (!g_spawn_command_line_sync(cmd.c_str(), nullptr, nullptr, &status, &err)) {
    std::string why = err ? err->message : "xdotool did not start";
    g_clear_error(&err);
    return why;
  }
  // A successful spawn means only that the program started; a non-zero exit or death by a signal
  // is found here.
  return g_spawn_check_exit_status(status, nullptr) ? "" : "xdotool failed: " + cmd;
}

// Presses `keys` as the keyboard would (XTEST events, which the window cannot
// tell from a person's), with the window holding the input focus and the web
// view the window's focus. Answers what went wrong, or "".
std::string press(const std::string& keys) {
  GtkWindow* win = g_probe->window->gtk_window();
  // Two kinds of focus are needed: this one picks the widget inside the window, and
  // gdk_window_focus below picks the window that the X server sends keys to.
  gtk_widget_grab_focus(GTK_WIDGET(g_probe->window->web_view()));
  // Null until the window has been realized.
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(win));
  if (!gw) return "the window is not shown";
  gdk_window_focus(gw, GDK_CURRENT_TIME);
  // The server has taken the focus before the first key arrives.
  gdk_display_sync(gdk_window_get_display(gw));
  return xdotool("key --delay 20 " + keys);
}

// Moves the pointer to the view's point (x, y) and clicks the first button
// as the step asks. Answers what went wrong, or "".
std::string click_at(double x, double y, const Step& s) {
  GtkWidget* view = GTK_WIDGET(g_probe->window->web_view());
  GtkWidget* top = gtk_widget_get_toplevel(view);
  GdkWindow* gw = gtk_widget_get_window(top);
  if (!gw) return "the window is not shown";
  int wx = 0, wy = 0, ox = 0, oy = 0;
  // Takes the view's point to the top window's coordinates, with fractions cut off. If the view
  // starts at (0, 30) in the window, the point (10.9, 20) becomes (10, 50).
  if (!gtk_widget_translate_coordinates(view, top, static_cast<int>(x), static_cast<int>(y), &wx, &wy))
    return "the point is outside the window";
  // xdotool wants screen coordinates, so the window's origin is added: with the origin at (100,
  // 200), the point (10, 50) becomes 110 250.
  gdk_window_get_origin(gw, &ox, &oy);
  gdk_window_focus(gw, GDK_CURRENT_TIME);
  gdk_display_sync(gdk_window_get_display(gw));
  // --sync waits until the pointer has moved, so that the click does not land at the old place.
  // The last 1 is the button. Two clicks 40 ms apart give "click --repeat 2 --delay 40 1".
  return xdotool("mousemove --sync " + std::to_string(ox + wx) + " " + std::to_string(oy + wy) + " click --repeat " +
                 std::to_string(s.clicks) + " --delay " + std::to_string(s.click_gap_ms) + " 1");
}

// Second stage of a pointer step: takes the point the page answered, clicks there, then runs the
// step's `js`. If there is no point or the click fails, "pointer_error" becomes the answer, `js`
// is skipped and the run goes on.
void on_pointer_target(GObject* src, GAsyncResult* res, gpointer) {
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
  const Step& s = g_probe->run->steps[g_probe->next];
  nlohmann::json at;
  if (v) {
    char* j = jsc_value_to_json(v, 0);
    // With exceptions off, text that does not parse gives a discarded value, which the is_object
    // test below turns down.
    at = j ? nlohmann::json::parse(j, nullptr, false) : nlohmann::json();
    g_free(j);
    g_object_unref(v);
  }
  std::string failed = err ? std::string("pointer target: ") + err->message : "";
  g_clear_error(&err);
  // is_object must come first, because [] with a key throws on a number or a string. On an object
  // it adds a missing key as null, which is no number: {"y":3} fails and is shown as
  // {"x":null,"y":3}.
  if (failed.empty() && !(at.is_object() && at["x"].is_number() && at["y"].is_number()))
    failed = "pointer target: no point, got " + at.dump();
  if (failed.empty()) failed = click_at(at["x"].get<double>(), at["y"].get<double>(), s);
  if (!failed.empty()) {
    g_probe->answers[s.name] = {{"pointer_error", failed}};
    step_done();
    return;
  }
  run_step_js();
}

// Presses the keys once the page has noted its focus; pressing earlier could record the element
// focused after the press. The script's own result is dropped, even if it failed.
void on_before_keys(GObject* src, GAsyncResult* res, gpointer) {
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
  if (v) g_object_unref(v);
  g_clear_error(&err);
  const Step& s = g_probe->run->steps[g_probe->next];
  // Counted before the press, so on_async_done sees 1 after the first round.
  ++g_probe->presses;
  const std::string failed = press(s.keys);
  if (!failed.empty()) {
    // Replaces the answer of earlier rounds, if there were some, and ends the repeats.
    g_probe->answers[s.name] = {{"key_error", failed}};
    step_done();
    return;
  }
  run_step_js();
}

// A key step: notes which element has the focus, then presses the keys.
void press_step_keys() {
  // A script of its own, since `js` runs after the press and can no longer see the old focus. The
  // note is kept on `window` because local names end with the script. Repeats take a new note, so
  // focusMoved compares with the latest press.
  webkit_web_view_call_async_javascript_function(g_probe->window->web_view(),
                                                 "window.__beforeKeys = document.activeElement; return true;", -1,
                                                 nullptr, nullptr, nullptr, nullptr, on_before_keys, nullptr);
}

// Last stage of a script step. Stores the answer under the step's name, overwriting that of an
// earlier press, then either presses again or ends the step.
void on_async_done(GObject* src, GAsyncResult* res, gpointer) {
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
  const std::string& name = g_probe->run->steps[g_probe->next].name;
  // No value means that the script threw or its promise was rejected, as when waitFor times out.
  if (v == nullptr) {
    g_probe->answers[name] = {{"probe_error", err ? err->message : "unknown"}};
    g_clear_error(&err);
  } else {
    // A script that returns nothing gives undefined, which is kept as JSON null.
    char* j = jsc_value_is_undefined(v) ? nullptr : jsc_value_to_json(v, 0);
    g_probe->answers[name] = j ? nlohmann::json::parse(j, nullptr, false) : nlohmann::json();
    g_free(j);
    g_object_unref(v);
  }
  const Step& s = g_probe->run->steps[g_probe->next];
  if (!s.keys.empty() && s.max_presses > 1) {
    nlohmann::json& answer = g_probe->answers[name];
    // value() throws on anything but an object, hence the test before it. "done" has to be a JSON
    // boolean.
    const bool done = answer.is_object() && answer.value("done", false);
    // With max_presses 80, {"done":false} after press 3 leads to press 4; after press 80 that
    // answer stands. A null answer also leads to another press, while a script error ends the
    // repeats at once.
    if (!done && !answer.contains("probe_error") && g_probe->presses < s.max_presses) {
      press_step_keys();
      return;
    }
    if (answer.is_object()) answer["presses"] = g_probe->presses;
  }
  step_done();
}

// Picture of the view after the last step. finish follows even when the snapshot failed, or the
// answers would not reach the parent.
void on_snapshot(GObject* src, GAsyncResult* res, gpointer) {
  GError* err = nullptr;
  cairo_surface_t* s = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(src), res, &err);
  if (s) {
    cairo_surface_write_to_png(s, g_probe->run->screenshot.c_str());
    cairo_surface_destroy(s);
  }
  g_clear_error(&err);
  finish();
}

// Starts the step at `next`, or ends the run when none is left, at once if the list is empty. The
// order of the tests decides for a step with several fields set: native comes before keys, and
// keys before pointer_at.
void run_next() {
  auto* p = g_probe;
  if (p->next >= p->run->steps.size()) {
    if (!p->run->screenshot.empty()) {
      webkit_web_view_get_snapshot(p->window->web_view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                   nullptr, on_snapshot, nullptr);
    } else {
      finish();
    }
    return;
  }
  const Step& s = p->run->steps[p->next];
  if (s.native) {
    p->answers[s.name] = s.native(p->window->gtk_window(), p->window->web_view());
    step_done();
    return;
  }
  // Reset here and not in press_step_keys, which also runs for the repeats of one step.
  p->presses = 0;
  if (!s.keys.empty()) {
    press_step_keys();
    return;
  }
  if (!s.pointer_at.empty()) {
    // waitFor in the prelude reads __waitEnd, so it has to be declared ahead of it. With
    // probe_seconds 840, waits in the page end 837 s after the probe was set up, which leaves 3 s
    // to report what was missing.
    const std::string body = "const __waitEnd = " + std::to_string(p->gives_up_ms - 3000) + ";\n" + s.pointer_at;
    webkit_web_view_call_async_javascript_function(p->window->web_view(), body.c_str(), -1, nullptr, nullptr, nullptr,
                                                   nullptr, on_pointer_target, nullptr);
    return;
  }
  run_step_js();
}

// Common end of the three kinds of script step: called directly by run_next, or after the keys or
// the click have been sent.
void run_step_js() {
  auto* p = g_probe;
  const Step& s = p->run->steps[p->next];
  // Waits in the page end a little before the probe gives up, so a stuck
  // step still says what it waited for.
  const std::string body = "const __waitEnd = " + std::to_string(p->gives_up_ms - 3000) + ";\n" + s.js;
  webkit_web_view_call_async_javascript_function(p->window->web_view(), body.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_async_done, nullptr);
}

// The earlier load events come before the document is ready, so they are passed over.
void on_load_changed(WebKitWebView*, WebKitLoadEvent ev, gpointer) {
  if (ev != WEBKIT_LOAD_FINISHED || g_probe->started) return;
  g_probe->started = true;
  run_next();
}

}  // namespace

// Needs __waitEnd declared before it. The bodies run as functions, so these names are local and
// the next script can declare them again. waitFor returns the truthy value itself, which is how
// click gets its button, and it tests once before looking at the clock, so a condition already met
// passes even after the deadline. type sends an input event because setting `value` from script
// fires none.
const char* const kPagePrelude = R"JS(
const sleep = (ms) => new Promise(r => setTimeout(r, ms));
const waitFor = async (test, what) => {
  for (;;) {
    const v = typeof test === 'string' ? document.querySelector(test) : test();
    if (v) return v;
    if (Date.now() > __waitEnd) throw new Error('timed out waiting for ' + (typeof what === 'function' ? what() : what || test));
    await sleep(50);
  }
};
// After the next painted frame: the layout of what the page shows is done.
const painted = () => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
const button = (text) => [...document.querySelectorAll('button')].find(b => b.textContent.trim() === text);
const click = async (text) => { const b = await waitFor(() => { const x = button(text); return x && !x.disabled && x; }, text); b.click(); };
const type = (el, value) => { el.value = value; el.dispatchEvent(new Event('input', {bubbles: true})); };
const byPlaceholder = (p) => document.querySelector(`[placeholder="${p}"]`);
const unlock = async (password) => {
  await waitFor('.vault-gate[data-vault-state="locked"]', 'the locked gate');
  type(byPlaceholder('password'), password);
  await click('Unlock');
  await waitFor('.account-switcher', 'the unlocked header');
};
// After a key step's press: the focused element, once it is another than before.
const focusMoved = () => waitFor(() => document.activeElement !== window.__beforeKeys && document.activeElement,
                                 'the focus to move');
const describe = (el) => el ? {tag: el.tagName.toLowerCase(),
  label: (el.getAttribute('aria-label') || el.textContent || '').trim().slice(0, 60),
  inDialog: Boolean(el.closest('.modal')), account: el.matches('.account-select')} : null;
)JS";

// The null `native` is what makes run_next treat this as a script step.
Step page_step(std::string name, const std::string& body) { return {std::move(name), kPagePrelude + body, nullptr}; }

Step key_step(std::string name, std::string keys, const std::string& body, int max_presses) {
  Step s{std::move(name), kPagePrelude + body, nullptr};
  s.keys = std::move(keys);
  s.max_presses = max_presses;
  return s;
}

Step tab_to(std::string name, const std::string& label, int max_presses) {
  // A JSON string is also a JavaScript literal, so quotes in the label cannot end it early: Say
  // "hi" becomes "Say \"hi\"".
  const std::string quoted = nlohmann::json(label).dump();
  // on_async_done repeats the press until `done` is true. The match is by prefix, so "Send" also
  // stops at "Send all". If a press does not move the focus, focusMoved waits for its deadline and
  // the step ends with an error.
  return key_step(std::move(name), "Tab",
                  R"JS(
        const el = await focusMoved();
        return {done: (el.getAttribute('aria-label') || el.textContent).trim().startsWith()JS" +
                      quoted + R"JS(), at: describe(el)};)JS",
                  max_presses);
}

// Declares `el`, so the script that follows must not declare it again. The text is passed as a
// function so that it names the element focused at the timeout, not at the start.
std::string focus_on(const std::string& selector, const std::string& what) {
  return "\n        const el = await waitFor(() => document.activeElement?.matches(" + nlohmann::json(selector).dump() +
         ") && document.activeElement,\n          () => 'the focus on ' + " + nlohmann::json(what).dump() +
         " + ', not ' + JSON.stringify(describe(document.activeElement)));";
}

Step pointer_step(std::string name, const std::string& at, int clicks, int gap_ms, const std::string& body) {
  Step s{std::move(name), kPagePrelude + body, nullptr};
  // The point is found by a separate script, which needs its own copy of the prelude.
  s.pointer_at = kPagePrelude + at;
  s.clicks = clicks;
  s.click_gap_ms = gap_ms;
  return s;
}

// `password` is pasted in as code, twice: pass a quoted literal or the name of a page variable,
// not the bare text. The click on the box toggles it, so it must start unticked.
std::string seal_with(const std::string& password) {
  return "\n        type(byPlaceholder('password (min 8)'), " + password +
         ");\n        type(byPlaceholder('confirm password'), " + password +
         ");\n        document.querySelector('.vault-backup input').click();\n        await click('Seal & unlock');\n";
}

// Reads the phrase before sealing and returns it after the header shows, so the answer is a plain
// JSON string. Waiting for exactly 12 words keeps it from reading a field that is not filled yet.
Step create_wallet_step(std::string name, const std::string& password) {
  return page_step(std::move(name), R"JS(
        await waitFor('.vault-gate[data-vault-state="absent"]', 'the create gate');
        await click('12 words');
        await click('Generate recovery phrase');
        const shown = await waitFor(() => { const t = document.querySelector('textarea[readonly]');
          return t && t.value.trim().split(/\s+/).length === 12 && t; }, 'the new phrase');
        const phrase = shown.value.trim();)JS" +
                                        seal_with(nlohmann::json(password).dump()) +
                                        R"JS(
        await waitFor('.account-switcher', 'the unlocked header');
        return phrase;)JS");
}

namespace {

// The account id of a phrase's account, or the text of the step that failed.
morv::Result<vault::AccountId> account_id(const std::string& phrase, std::uint32_t index) {
  auto seed = vault::bip39::seed_from_phrase(phrase, "");
  if (!seed) return morv::fail("bad phrase");
  auto id = vault::account_id_bytes_from_seed(vault::ByteView(seed->data(), seed->size()), index);
  if (!id) return morv::fail("no id");
  return *id;
}

}  // namespace

std::string core_address(const std::string& phrase, std::uint32_t index) {
  auto id = account_id(phrase, index);
  // The error text comes back in place of an address, so a comparison in a test fails with the
  // reason shown. Callers cannot detect failure by an empty result.
  if (!id) return id.error();
  const vault::AccountId& bytes = *id;
  auto addr = vault::address_from_id_bytes(vault::ByteView(bytes.data(), bytes.size()), "morv");
  return addr ? *addr : "no address";
}

std::string account_id_hex(const std::string& phrase, std::uint32_t index) {
  auto id = account_id(phrase, index);
  if (!id) return "";
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (auto b : *id) {
    // High half first: the byte 0x3f gives "3f". The cast keeps the index from 0 to 15 whatever
    // type the byte has.
    out += hex[static_cast<unsigned char>(b) >> 4];
    out += hex[static_cast<unsigned char>(b) & 15];
  }
  return out;
}

std::function<void(wallet_native_lib::RunHooks&)> same_device(const std::string& home) {
  std::string machine_id = home + "/machine-id";
  // Written at once in the calling process; the temporary stream closes at the end of the
  // statement. `home` must already exist. The text is fixed, so a second call for the same home
  // leaves the identity as it was.
  std::ofstream(machine_id) << "0123456789abcdef0123456789abcdef\n";
  // The path is captured by value because the function runs later, in the child.
  return [machine_id](wallet_native_lib::RunHooks&) { vault::store::set_machine_id_path_for_testing(machine_id); };
}

std::string artifact(const std::string& name) {
  std::filesystem::create_directories(MORV_ARTIFACT_DIR);
  return std::string(MORV_ARTIFACT_DIR) + "/" + name;
}

std::string temp_dir(const std::string& tag) {
  // mkdtemp replaces the X's in place, so it needs this writable string. On failure the result is
  // empty.
  std::string templ = (std::filesystem::temp_directory_path() / ("morv-" + tag + "-XXXXXX")).string();
  char* d = mkdtemp(templ.data());
  return d ? std::string(d) : std::string();
}

// `timeout_seconds` should exceed run.probe_seconds: with the defaults of 900 and 840 the child
// has 60 s to send the answers it has before the parent stops reading.
Outcome run_in_window(const Run& run, int timeout_seconds) {
  Outcome out;
  int fds[2];
  if (pipe(fds) != 0) {
    out.failure = "pipe failed";
    return out;
  }
  pid_t pid = fork();
  if (pid == 0) {
    ::close(fds[0]);
    // Set before the application starts, because GLib looks these directories up once and keeps
    // them. The parent's environment does not change.
    setenv("XDG_DATA_HOME", run.data_home.c_str(), 1);
    setenv("XDG_CACHE_HOME", (run.data_home + "/cache").c_str(), 1);
    static ProbeState state;
    state.run = &run;
    state.out_fd = fds[1];
    g_probe = &state;
    wallet_native_lib::RunHooks hooks;
    hooks.open_external = [](const std::string& uri) { g_probe->opened.push_back(uri); };
    hooks.probe = [](shell::Window& w) {
      g_probe->window = &w;
      // Wall-clock time, as the page compares it with Date.now(); a steady clock has another
      // starting point.
      g_probe->gives_up_ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count() +
          1000LL * g_probe->run->probe_seconds;
      // Records every policy violation the page reports, from its first script on.
      WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(w.web_view());
      WebKitUserScript* us = webkit_user_script_new(
          "window.__violations = []; document.addEventListener('securitypolicyviolation',"
          " e => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));",
          WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(ucm, us);
      // The content manager holds its own reference, so ours can go.
      webkit_user_script_unref(us);
      g_signal_connect(w.web_view(), "load-changed", G_CALLBACK(on_load_changed), nullptr);
      // Fires once if the steps have not ended by then. The answers already given are still sent,
      // with "probe_timeout" added.
      g_timeout_add_seconds(
          static_cast<guint>(g_probe->run->probe_seconds),
          [](gpointer) -> gboolean {
            g_probe->answers["probe_timeout"] = true;
            finish();
            return G_SOURCE_REMOVE;
          },
          nullptr);
    };
    // Comes after the hooks are filled in, so the set-up can add to them or replace them.
    if (run.setup_child) run.setup_child(hooks);
    wallet_native_lib::run_with(hooks);
    // Reached if run_with returns. _exit keeps the child from going on as a second copy of the
    // test program and from flushing buffers copied from the parent.
    _exit(3);
  }
  ::close(fds[1]);
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  // Reads until end of input or the deadline. The time left is worked out afresh on each pass, so
  // answers arriving in small pieces cannot stretch the limit.
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd pfd{fds[0], POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(left)) <= 0) break;
    char buf[4096];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    // Zero means that no process holds the write end open any more; the parent closed its own copy
    // above for this reason.
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  // Gives the child about 10 s to exit: 100 looks, 100 ms apart. After the last one it is killed,
  // and the blocking waitpid collects it so that no zombie stays behind.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (i == 99) {
      kill(pid, SIGKILL);  // our own child
      waitpid(pid, &status, 0);
    }
    usleep(100000);
  }
  // A child ended by a signal is reported as shells do it: SIGKILL gives 128 + 9 = 137.
  out.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  out.answers = nlohmann::json::parse(text, nullptr, false);
  // Set for missing or cut-off JSON only. Step errors and a probe timeout leave it empty and show
  // up in `answers`.
  if (text.empty() || out.answers.is_discarded()) out.failure = "no answer from the window: " + text;
  return out;
}

}  // namespace wintest
