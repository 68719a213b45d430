// The yardstick: a bare GTK + WebKitGTK window of the same size loading a
// static page of the given size whose script posts one message when it runs.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

#include "common.h"

namespace {
long long g_start = 0, g_first = 0;

void on_message(WebKitUserContentManager*, JSCValue*, gpointer) {
  if (g_first != 0) return;
  g_first = startbench::now_ns();
  g_timeout_add(1500, [](gpointer) -> gboolean {
    startbench::report(g_start, g_first);
    std::_Exit(0);
  }, nullptr);
}
}  // namespace

int main(int argc, char** argv) {
  g_start = argc > 1 ? std::atoll(argv[1]) : startbench::now_ns();
  size_t page_bytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100000;
  gtk_init(nullptr, nullptr);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-received::bench", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(ucm, "bench");
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(ucm));
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 420, 760);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  std::string head = "<!doctype html><html><body><div id=root>bare</div><script>/*";
  std::string tail = "*/window.webkit.messageHandlers.bench.postMessage('ready');</script></body></html>";
  std::string filler(page_bytes > head.size() + tail.size() ? page_bytes - head.size() - tail.size() : 0, 'x');
  std::string html = head + filler + tail;
  webkit_web_view_load_html(view, html.c_str(), "about:blank");
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
