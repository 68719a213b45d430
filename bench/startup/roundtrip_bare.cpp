// The yardstick: a bare WebKitGTK view whose script-message handler with
// reply answers every call at once, called the same way as the wallet.
//
// It does the least the wallet's channel must do for each call, and no
// less. Arguments: the handler takes the argument's text out with the JSC
// API (the wallet reads every argument it is sent), so the arg_* figures
// are the trip of the message and one read of its string. Results: each
// call is answered with a string made then from the result's JSON text, as
// the wallet makes one from every answer it sends, and the page parses it:
// the cheapest way this view hands a fresh JSON value of that size to a
// page. (Answering the same value as a JSC object costs the view tens of
// milliseconds per 100 KB.)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

#include "roundtrip_common.h"

namespace {
std::string g_result_json = "[]";

// The answer of one bench_result call: a new string of the prepared text.
JSCValue* fresh_result(JSCContext* ctx) {
  GBytes* b = g_bytes_new_static(g_result_json.data(), g_result_json.size());
  JSCValue* v = jsc_value_new_string_from_bytes(ctx, b);
  g_bytes_unref(b);
  return v;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  JSCContext* ctx = jsc_value_get_context(value);
  JSCValue* cmd = jsc_value_object_get_property(value, "cmd");
  char* name = jsc_value_to_string(cmd);
  JSCValue* v = nullptr;
  if (std::strcmp(name, "bench_result") == 0) {
    v = fresh_result(ctx);
  } else {
    if (std::strcmp(name, "account_address") == 0) {
      JSCValue* args = jsc_value_object_get_property(value, "args");
      JSCValue* text = jsc_value_object_get_property(args, "prefix");
      g_bytes_unref(jsc_value_to_string_as_bytes(text));
      g_object_unref(text);
      g_object_unref(args);
    }
    v = jsc_value_new_string(ctx, "1.2.2");
  }
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
  g_free(name);
  g_object_unref(cmd);
  return TRUE;
}

roundtrip::Runner* g_runner = nullptr;

void on_load(WebKitWebView* view, WebKitLoadEvent ev, gpointer) {
  if (ev == WEBKIT_LOAD_FINISHED) g_runner->start(view);
}

std::string post(const std::string& cmd, const std::string& args) {
  return "window.webkit.messageHandlers.bench.postMessage({cmd: '" + cmd + "', args: " + args + "})";
}
}  // namespace

int main() {
  gtk_init(nullptr, nullptr);
  roundtrip::Subject s;
  s.call = post;
  s.result_call = [](const std::string& cmd) { return "JSON.parse(await " + post(cmd, "{}") + ")"; };
  s.set_result = [](int accounts) { g_result_json = roundtrip::account_views_json(accounts); };
  g_runner = new roundtrip::Runner(roundtrip::common_cases(s));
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
