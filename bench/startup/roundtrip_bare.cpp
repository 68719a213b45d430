// The yardstick: a bare WebKitGTK view whose script-message handler with
// reply answers a string at once, called the same number of times.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "roundtrip_common.h"

namespace {
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* v = jsc_value_new_string(jsc_value_get_context(value), "1.2.2");
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
  return TRUE;
}

void on_load(WebKitWebView* view, WebKitLoadEvent ev, gpointer) {
  if (ev != WEBKIT_LOAD_FINISHED) return;
  roundtrip::start(view, "window.webkit.messageHandlers.bench.postMessage({cmd: 'app_version', args: {}})");
}
}  // namespace

int main() {
  gtk_init(nullptr, nullptr);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-with-reply-received::bench", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bench", nullptr);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(ucm));
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 420, 760);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  webkit_web_view_load_html(view, "<!doctype html><p>bare</p>", "about:blank");
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
