// Command round trip in the wallet's own window: the page calls commands
// through the command channel as the interface does. The string arguments
// are read by account_address (which then answers "vault is locked" at
// once: no vault is held); the results are prepared account views answered
// by the benchmark's own bench_result command, and accounts_list_1000_ms is
// the real command over an accounts file of 1,000 accounts.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "roundtrip_common.h"

#include "../accounts_fixture.h"
#include "lib/app.h"
#include "lib/core/config.h"
#include "lib/core/startup.h"
#include "shell/shell.h"

namespace {
roundtrip::Runner* g_runner = nullptr;

std::filesystem::path vault_path() {
  auto dir =
      morv::startup::resolve_data_dir(morv::startup::PathEnvironment::process(), morv::config::identity().identifier);
  return dir.path / "vault.json";
}

// An accounts file of `count` accounts.
void write_accounts(int count) { benchfix::write_accounts(vault_path(), count); }

// What bench_result answers.
std::string g_result_json = "[]";

void on_load(WebKitWebView* view, WebKitLoadEvent ev, gpointer) {
  static bool started = false;
  if (ev != WEBKIT_LOAD_FINISHED || started) return;
  started = true;
  g_runner->start(view);
}
}  // namespace

int main() {
  auto call = [](const std::string& cmd, const std::string& args) {
    return "window.__MORV_IPC__.invoke('" + cmd + "', " + args + ").catch((e) => e)";
  };
  // The bare view shows an empty page. Beside it, the wallet's figures are
  // taken with the interface emptied and its timers stopped, so they show the
  // channel, not the interface's own work (call_live_us is the same call
  // made first, with the interface running).
  const std::string quiet =
      "document.body.replaceChildren();"
      "const last = setTimeout(() => {}, 0);"
      "for (let id = 1; id <= last; ++id) { clearTimeout(id); clearInterval(id); }";
  auto set_result = [](int accounts) { g_result_json = roundtrip::account_views_json(accounts); };
  roundtrip::Subject s{call, [call](const std::string& cmd) { return call(cmd, "{}"); }, set_result, quiet};
  std::vector<roundtrip::Case> cases = {{"call_live_us", call("app_version", "{}"), 2000, 0, {}}};
  for (auto& c : roundtrip::common_cases(s)) cases.push_back(std::move(c));
  cases.push_back({"accounts_list_1000_ms", call("accounts_list", "{}"), 100, 0, [] { write_accounts(1000); }, true});
  g_runner = new roundtrip::Runner(std::move(cases));
  wallet_native_lib::RunHooks hooks;
  // MORV_BENCH_PLAIN_ALLOCATORS=1: libcurl and OpenSSL keep their own
  // allocators, to compare with the zeroing ones the wallet installs.
  const char* plain = std::getenv("MORV_BENCH_PLAIN_ALLOCATORS");
  hooks.plain_allocators = plain != nullptr && std::string_view(plain) == "1";
  hooks.extra_command = [](const std::string& name, const shell::Reply& reply) {
    if (name != "bench_result") return false;
    reply.ok(g_result_json);
    return true;
  };
  hooks.probe = [](shell::Window& w) { g_signal_connect(w.web_view(), "load-changed", G_CALLBACK(on_load), nullptr); };
  return wallet_native_lib::run_with(hooks);
}
