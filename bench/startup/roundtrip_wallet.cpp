// Command round trip in the wallet's own window: the page calls the
// synchronous app_version many times through the command channel.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "roundtrip_common.h"

#include "lib/app.h"
#include "shell/shell.h"

namespace {
void on_load(WebKitWebView* view, WebKitLoadEvent ev, gpointer) {
  static bool started = false;
  if (ev != WEBKIT_LOAD_FINISHED || started) return;
  started = true;
  roundtrip::start(view, "window.__MORV_IPC__.invoke('app_version', {})");
}
}  // namespace

int main() {
  wallet_native_lib::RunHooks hooks;
  hooks.probe = [](shell::Window& w) { g_signal_connect(w.web_view(), "load-changed", G_CALLBACK(on_load), nullptr); };
  return wallet_native_lib::run_with(hooks);
}
