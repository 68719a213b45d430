// The wallet as shipped, observed: reports when the page's first app_version
// call reaches the native side, then the peak memory a moment later.
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "common.h"
#include "lib/app.h"

namespace {
long long g_start = 0, g_first = 0;
}

int main(int argc, char** argv) {
  g_start = argc > 1 ? std::atoll(argv[1]) : startbench::now_ns();
  wallet_native_lib::RunHooks hooks;
  hooks.on_command = [](const std::string& name) {
    if (name != "app_version" || g_first != 0) return;
    g_first = startbench::now_ns();
    g_timeout_add(
        1500,
        [](gpointer) -> gboolean {
          startbench::report(g_start, g_first);
          std::_Exit(0);
        },
        nullptr);
  };
  return wallet_native_lib::run_with(hooks);
}
