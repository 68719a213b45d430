// The yardstick: a bare GTK + WebKitGTK window of the same size, under the
// web engine settings the wallet gives itself (kWebEngineEnvironment, each
// unless already defined), showing
// one of two pages:
//   startup_bare_subject <start-ns> <directory>  serves the directory (the
//     built interface) from memory over its own secure URI scheme, as the
//     wallet serves its embedded copy, and reports when the interface makes
//     its first app_version call, as the wallet's subject does (a stand-in
//     bridge answers as a wallet without a vault);
//   startup_bare_subject <start-ns> <bytes>      loads a static page of that
//     size whose script posts one message when it runs.
// It prints which floor it is on stderr.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "common.h"
#include "lib/core/web_engine_environment.h"

namespace {
long long g_start = 0, g_first = 0;
std::map<std::string, std::string> g_files;  // path ("/index.html") -> bytes

void on_message(WebKitUserContentManager*, JSCValue*, gpointer) {
  if (g_first != 0) return;
  g_first = startbench::now_ns();
  g_timeout_add(
      1500,
      [](gpointer) -> gboolean {
        startbench::report(g_start, g_first);
        std::_Exit(0);
      },
      nullptr);
}

const char* mime_of(const std::string& path) {
  const auto ext = std::filesystem::path(path).extension().string();
  if (ext == ".html") return "text/html";
  if (ext == ".js" || ext == ".mjs") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".json") return "application/json";
  return "application/octet-stream";
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const char* p = webkit_uri_scheme_request_get_path(request);
  auto it = g_files.find(p && *p && std::string(p) != "/" ? p : "/index.html");
  if (it == g_files.end()) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  GBytes* bytes = g_bytes_new_static(it->second.data(), it->second.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(it->second.size()));
  webkit_uri_scheme_response_set_status(resp, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(resp, mime_of(it->first));
  webkit_uri_scheme_request_finish_with_response(request, resp);
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

std::size_t read_tree(const std::filesystem::path& root) {
  std::size_t total = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream f(e.path(), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    const std::string rel = "/" + std::filesystem::relative(e.path(), root).generic_string();
    total += (g_files[rel] = s.str()).size();
  }
  return total;
}
}  // namespace

int main(int argc, char** argv) {
  g_start = argc > 1 ? std::atoll(argv[1]) : startbench::now_ns();
  const std::string what = argc > 2 && argv[2][0] != '\0' ? argv[2] : "100000";
  for (const auto& [name, value] : morv::startup::kWebEngineEnvironment)
    if (std::getenv(name) == nullptr) setenv(name, value, 1);
  const bool serve_dir = std::filesystem::is_directory(what);
  std::size_t served = 0;
  if (serve_dir) {
    served = read_tree(what);
    if (g_files.count("/index.html") == 0) {
      std::fprintf(stderr, "bare: %s holds no index.html\n", what.c_str());
      return 2;
    }
  }
  gtk_init(nullptr, nullptr);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-received::bench", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(ucm, "bench");
  WebKitWebView* view = nullptr;
  if (serve_dir) {
    WebKitWebContext* ctx = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(ctx, "bare", on_scheme_request, nullptr, nullptr);
    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(sec, "bare");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, "bare");
    // A stand-in for the wallet's command bridge that answers at once as a
    // wallet without a vault does (vault_status false, a version, null to
    // the rest), so the interface starts as in the wallet, shows the same
    // screen and reaches the same moment: its first app_version call, made
    // once the application's first render is on screen (the page's load
    // event comes before the application's code has even arrived).
    WebKitUserScript* ready = webkit_user_script_new(
        "(function(){ var h = window.webkit.messageHandlers.bench, told = false;"
        " var answers = {app_version: '0.0.0', vault_status: false};"
        " Object.defineProperty(window, '__MORV_IPC__', {value: Object.freeze({invoke: function (cmd) {"
        "   if (cmd === 'app_version' && !told) { told = true; h.postMessage('ready'); }"
        "   return Promise.resolve(Object.prototype.hasOwnProperty.call(answers, cmd) ? answers[cmd] : null); }})}); "
        "})();",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, ready);
    webkit_user_script_unref(ready);
    view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm, nullptr));
    std::fprintf(
        stderr,
        "bare floor: the wallet's engine settings, %s (%zu files, %zu B) served from memory over bare://, "
        "timed to the interface's first app_version call to a stand-in bridge answering as a wallet without a vault\n",
        what.c_str(), g_files.size(), served);
  } else {
    view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(ucm));
    std::fprintf(stderr, "bare floor: the wallet's engine settings, one static page of %s B\n", what.c_str());
  }
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 420, 760);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  if (serve_dir) {
    webkit_web_view_load_uri(view, "bare://localhost/index.html");
  } else {
    std::string head = "<!doctype html><html><body><div id=root>bare</div><script>/*";
    std::string tail = "*/window.webkit.messageHandlers.bench.postMessage('ready');</script></body></html>";
    std::string filler(std::stoul(what) > head.size() + tail.size() ? std::stoul(what) - head.size() - tail.size() : 0,
                       'x');
    std::string html = head + filler + tail;
    webkit_web_view_load_html(view, html.c_str(), "about:blank");
  }
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
