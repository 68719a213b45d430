/*
 * Checks the wallet window from within and from outside. The Window tests give run_in_window a
 * list of steps and a fresh data directory, make sure that the child answered, and then compare
 * the answers by step name. Steps of one run share the same window and go in order, so a later one
 * sees what the earlier ones left behind. The Executable test starts the built program itself and
 * watches it with X tools, without a probe inside.
 */
#include <gtest/gtest.h>
#include <morv/version.h>
#include <gtk/gtk.h>
#include <morv/hosts.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "window_support.h"

using nlohmann::json;
using wintest::Step;

namespace {

using wintest::artifact;

// The body runs without the prelude, so waitFor and the other helpers do not exist in it.
Step js(std::string name, std::string body) { return Step{std::move(name), std::move(body), nullptr}; }
// A step with the page helpers (waitFor and the rest).
Step page_js(std::string name, const std::string& body) { return wintest::page_step(std::move(name), body); }

// Turns both outcomes into an answer, {ok} or {err, type}, so that a refused command can be
// compared and does not end as "probe_error". `cmd` lands inside single quotes and must not
// contain any.
std::string invoke_text(const std::string& cmd) {
  return "try { return {ok: await window.__MORV_IPC__.invoke('" + cmd +
         "', {})}; } catch (e) { return {err: e, type: typeof e}; }";
}

// Runs a shell command and returns its standard output.
std::string capture(const std::string& cmd) {
  // Standard output as it is, final line break included. If the command cannot be started the
  // result is empty, and its exit status is not looked at.
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, f)) out += buf;
  pclose(f);
  return out;
}

}  // namespace

// One native step reads the window's properties, then scripts try the channel with known, unknown
// and refused commands. The violations step comes last so that it covers what the page did during
// the others.
TEST(Window, ShowsTheEmbeddedPageAndAnswersTheChannel) {
  wintest::Run run;
  run.data_home = wintest::temp_dir("win");
  run.screenshot = artifact("window-first-page.png");
  run.steps = {
      {"window", "",
       [](GtkWindow* w, WebKitWebView* v) {
         int width = 0, height = 0;
         gtk_window_get_size(w, &width, &height);
         // The bool casts matter: gboolean is an int, and JSON 1 does not equal JSON true in the
         // checks below.
         return json{{"title", gtk_window_get_title(w)},
                     {"width", width},
                     {"height", height},
                     {"decorated", bool(gtk_window_get_decorated(w))},
                     {"resizable", bool(gtk_window_get_resizable(w))},
                     {"has_icon", gtk_window_get_icon(w) != nullptr},
                     {"devtools", bool(webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(v)))},
                     {"uri", webkit_web_view_get_uri(v)}};
       }},
      js("version", invoke_text("app_version")),
      js("unknown", invoke_text("no_such_command")),
      js("window_query", invoke_text("plugin:window|inner_size")),
      js("window_change", invoke_text("plugin:window|close")),
      js("devtools_toggle", invoke_text("plugin:webview|internal_toggle_devtools")),
      js("global_fixed", "try { window.__MORV_IPC__ = null; } catch (e) {} return typeof window.__MORV_IPC__.invoke;"),
      page_js("page_text",
              "await waitFor(() => document.body && document.body.innerText.length, 'the page text');"
              "return document.body.innerText.length;"),
      js("violations", "return window.__violations;"),
  };
  auto out = wintest::run_in_window(run);
  // Stops here on failure, since `answers` is then not an object that can be indexed.
  ASSERT_TRUE(out.failure.empty()) << out.failure;
  const json& a = out.answers;
  EXPECT_EQ(a["window"]["title"], "MORV Wallet");
  EXPECT_EQ(a["window"]["width"], 420);
  EXPECT_EQ(a["window"]["height"], 760);
  EXPECT_EQ(a["window"]["decorated"], true);
  EXPECT_EQ(a["window"]["resizable"], true);
  EXPECT_EQ(a["window"]["has_icon"], true);
  EXPECT_EQ(a["window"]["devtools"], false);
  EXPECT_EQ(a["window"]["uri"], "morv://localhost/index.html");
  // Compares the whole object, so an answer with "err" or an extra key fails too.
  EXPECT_EQ(a["version"], json({{"ok", morv::version::text}}));
  // "type" pins that the page gets a plain string and not an Error object.
  EXPECT_EQ(a["unknown"], json({{"err", "Command no_such_command not found"}, {"type", "string"}}));
  // The same size that GTK reported above, this time as the page sees it through the channel.
  EXPECT_EQ(a["window_query"], json({{"ok", {{"height", 760}, {"width", 420}}}}));
  EXPECT_EQ(a["window_change"]["err"], "Command plugin:window|close not allowed by ACL");
  EXPECT_EQ(a["devtools_toggle"]["err"], "Command plugin:webview|internal_toggle_devtools not allowed by ACL");
  // The step tried to overwrite the channel object first. A throw from that assignment is caught,
  // and what counts is that invoke is still a function afterwards.
  EXPECT_EQ(a["global_fixed"], "function");
  EXPECT_GT(a["page_text"].get<int>(), 0) << "the embedded page rendered nothing";
  // An empty array, not null: if the recording script had not run, the answer would be null and
  // this would fail.
  EXPECT_EQ(a["violations"], json::array()) << "the page broke its own policy";
}

// Tries an inline script, eval and a fetch from another host, and expects the page's policy to
// stop all three and to report the inline script and the fetch.
TEST(Window, PolicyStopsInlineScriptEvalAndForeignFetches) {
  wintest::Run run;
  run.data_home = wintest::temp_dir("csp");
  // The program's own download host: knowing a host natively does not open it to the page.
  const std::string foreign = "https://" + std::string(morv::hosts::download_host) + "/probe";
  // The listeners are added before the attempts, or the events would be missed. The violation may
  // be reported after the attempt has returned, so the steps wait for it. Fetching the page's own
  // index.html shows that the other fetch failed because of its target and not because fetch is
  // broken.
  run.steps = {
      page_js("inline",
              "const v = []; document.addEventListener('securitypolicyviolation', e => v.push(e.violatedDirective));"
              "window.__inlineRan = false;"
              "const s = document.createElement('script'); s.textContent = 'window.__inlineRan = true;';"
              "document.head.appendChild(s);"
              "let evalBlocked = false; try { (0, eval)('1 + 1'); } catch (e) { evalBlocked = true; }"
              "await waitFor(() => v.length, 'the policy violation');"
              "return {ran: window.__inlineRan, evalBlocked, violations: v};"),
      page_js("fetch",
              "const v = []; document.addEventListener('securitypolicyviolation', e => v.push(e.blockedURI));"
              "let failed = false; try { await fetch('" +
                  foreign +
                  "'); } catch (e) { failed = true; }"
                  "const own = await fetch('/index.html');"
                  "await waitFor(() => v.length, 'the policy violation');"
                  "return {failed, own: own.ok, violations: v};"),
  };
  auto out = wintest::run_in_window(run);
  ASSERT_TRUE(out.failure.empty()) << out.failure;
  const json& a = out.answers;
  EXPECT_EQ(a["inline"]["ran"], false);
  EXPECT_EQ(a["inline"]["evalBlocked"], true);
  EXPECT_FALSE(a["inline"]["violations"].empty());
  EXPECT_EQ(a["fetch"]["failed"], true);
  EXPECT_EQ(a["fetch"]["own"], true);
  // Has to hold before element 0 is read on the next line.
  ASSERT_FALSE(a["fetch"]["violations"].empty());
  // Looks for the host alone, so the check does not depend on how much of the address the browser
  // reports.
  EXPECT_NE(a["fetch"]["violations"][0].get<std::string>().find(std::string(morv::hosts::download_host)),
            std::string::npos);
}

// Tries to leave the page by links, a popup, a file address, a script and a frame, and checks
// after the navigation attempts that the page is still the same and that the channel still works.
TEST(Window, NeverLeavesItsOriginAndHandsLinksToTheDesktop) {
  wintest::Run run;
  run.data_home = wintest::temp_dir("nav");
  // The waits are fixed because the expected outcome is that nothing happens, which gives no event
  // to wait for. In scripted_nav the timer is set at 1200 ms and fires at 2700 ms, and the address
  // is read at 3700 ms, a full second after the attempt.
  run.steps = {
      js("links",
         "const a = document.createElement('a'); a.href = 'https://example.org/blank'; a.target = '_blank';"
         "document.body.appendChild(a); a.click();"
         "const b = document.createElement('a'); b.href = 'https://example.org/same';"
         "document.body.appendChild(b); b.click();"
         "const popup = window.open('https://example.org/popup');"
         "await new Promise(r => setTimeout(r, 300));"
         "return {popup: popup === null, href: location.href};"),
      js("file_nav",
         "location.href = 'file:///etc/hostname';"
         "await new Promise(r => setTimeout(r, 500)); return location.href;"),
      js("scripted_nav",
         // Outside any user gesture: a timer well past the gesture's lifetime.
         "await new Promise(r => setTimeout(r, 1200));"
         "setTimeout(() => { location.href = 'https://example.org/scripted'; }, 1500);"
         "await new Promise(r => setTimeout(r, 2500)); return location.href;"),
      js("still_answers", "return await window.__MORV_IPC__.invoke('app_version', {});"),
      js("frames",
         "const f = document.createElement('iframe'); f.src = 'https://example.org/framed';"
         "document.body.appendChild(f);"
         "const g = document.createElement('iframe'); g.srcdoc = '<p>x</p>'; document.body.appendChild(g);"
         "await new Promise(r => setTimeout(r, 800));"
         "let foreign; try { foreign = f.contentWindow.location.href; } catch (e) { foreign = 'cross-origin'; }"
         "return {foreign, child_ipc: typeof g.contentWindow.__MORV_IPC__};"),
  };
  auto out = wintest::run_in_window(run);
  ASSERT_TRUE(out.failure.empty()) << out.failure;
  const json& a = out.answers;
  // window.open returned null, so the page holds no handle to a new window.
  EXPECT_EQ(a["links"]["popup"], true);
  EXPECT_EQ(a["links"]["href"], "morv://localhost/index.html");
  EXPECT_EQ(a["file_nav"], "morv://localhost/index.html");
  EXPECT_EQ(a["scripted_nav"], "morv://localhost/index.html");
  EXPECT_EQ(a["still_answers"], morv::version::text);
  // A frame never loads another origin, and only the top frame has the channel.
  EXPECT_EQ(a["frames"]["foreign"], "about:blank");
  // The srcdoc frame shares the page's origin, so the page can look into it; "undefined" therefore
  // shows that the channel is absent there and not merely hidden.
  EXPECT_EQ(a["frames"]["child_ipc"], "undefined");
  // Followed links go to the desktop's browser; a scripted navigation does not.
  EXPECT_NE(std::find(a["opened"].begin(), a["opened"].end(), "https://example.org/blank"), a["opened"].end());
  EXPECT_NE(std::find(a["opened"].begin(), a["opened"].end(), "https://example.org/same"), a["opened"].end());
  // The mirror of the two checks above: here find must reach the end of the list.
  EXPECT_EQ(std::find(a["opened"].begin(), a["opened"].end(), "https://example.org/scripted"), a["opened"].end());
}

// Two runs mean two processes, so the second can get the value only from what the first left under
// the shared home.
TEST(Window, LocalStorageSurvivesARestart) {
  std::string home = wintest::temp_dir("store");
  wintest::Run first;
  first.data_home = home;
  first.steps = {js("write", "localStorage.setItem('probe.kept', 'yes'); return localStorage.getItem('probe.kept');")};
  auto a = wintest::run_in_window(first);
  ASSERT_TRUE(a.failure.empty()) << a.failure;
  EXPECT_EQ(a.answers["write"], "yes");
  wintest::Run second;
  second.data_home = home;
  // Reads without writing. A lost value would come back as null and fail the comparison.
  second.steps = {js("read", "return localStorage.getItem('probe.kept');")};
  auto b = wintest::run_in_window(second);
  ASSERT_TRUE(b.failure.empty()) << b.failure;
  EXPECT_EQ(b.answers["read"], "yes");
  // Storage belongs in the application's own directory below the data home.
  EXPECT_TRUE(std::filesystem::is_directory(home + "/" + std::string(morv::hosts::identifier)));
}

// The shipped executable itself, as a user starts it.
TEST(Executable, OpensTheWindowEvenWhenTheDataDirectoryIsAFile) {
  // The first pass is an ordinary start. In the second a plain file sits where the data directory
  // belongs, and the window has to open all the same.
  for (bool data_dir_is_file : {false, true}) {
    std::string home = wintest::temp_dir("exe");
    if (data_dir_is_file) std::ofstream(home + "/" + std::string(morv::hosts::identifier)) << "in the way";
    std::string log = home + "/stderr.log";
    pid_t pid = fork();
    if (pid == 0) {
      setenv("XDG_DATA_HOME", home.c_str(), 1);
      setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
      // Keeps the program's messages in a file so that a failed start can be explained below.
      freopen(log.c_str(), "w", stderr);
      // Returns only if the program could not be started; the child then ends with 127, as a shell
      // does for a missing command. The process id stays the same, so the search by pid below
      // finds this program's window.
      execl(MORV_WALLET_BIN, MORV_WALLET_BIN, (char*)nullptr);
      _exit(127);
    }
    // Poll for the window while the program lives, for at most 40 s.
    std::string id;
    int status = 0;
    bool exited = false;
    for (int i = 0; i < 80 && id.empty(); ++i) {
      // A successful waitpid also reaps the child. `exited` remembers that, because the pid must
      // not be waited for or signalled again.
      if (waitpid(pid, &status, WNOHANG) == pid) {
        exited = true;
        break;
      }
      // The anchors ask for the exact title and head keeps one id. The trailing line break is cut
      // off below because the id becomes part of further commands.
      id = capture("xdotool search --onlyvisible --pid " + std::to_string(pid) +
                   " --name '^MORV Wallet$' 2>/dev/null | head -n1");
      while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
      if (id.empty()) usleep(500000);
    }
    std::string geometry = id.empty() ? "" : capture("xwininfo -id " + id);
    if (!id.empty() && !data_dir_is_file) {
      usleep(1500000);  // let the page paint before the screenshot
      // For people to look at: the result is ignored, so a missing import tool does not fail the
      // test.
      std::system(("import -window " + id + " " + artifact("executable-window.png") + " 2>/dev/null").c_str());
    }
    // Zero from waitpid means that the child exists and has not ended, so a window that appeared
    // just before a crash does not count.
    bool still_running = !exited && waitpid(pid, &status, WNOHANG) == 0;
    // The program is stopped before the checks, since a failing ASSERT leaves the test at once and
    // would leave it running.
    if (!exited) {
      kill(pid, SIGTERM);  // our own child
      waitpid(pid, &status, 0);
    }
    std::ifstream err_in(log);
    // Read after the program has ended, when the log is complete.
    std::string err((std::istreambuf_iterator<char>(err_in)), {});
    ASSERT_FALSE(id.empty()) << "no window titled MORV Wallet appeared; exited=" << exited << " status=" << status
                             << " stderr: " << err;
    EXPECT_TRUE(still_running);
    EXPECT_NE(geometry.find("Width: 420"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Height: 760"), std::string::npos) << geometry;
    if (data_dir_is_file) {
      // The file must still be a file: the program may not clear it away to make room for its
      // directory.
      EXPECT_TRUE(std::filesystem::is_regular_file(home + "/" + std::string(morv::hosts::identifier)));
    }
  }
}
