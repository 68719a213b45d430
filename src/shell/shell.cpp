#include "shell/shell.h"

#include "shell/channel_script.h"

#include <gtk/gtk.h>
#include <sys/random.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <memory>

namespace shell {
namespace {

bool starts_with(const char* s, const std::string& prefix) {
  return s != nullptr && std::strncmp(s, prefix.c_str(), prefix.size()) == 0;
}

class ShellWindow : public Window {
 public:
  explicit ShellWindow(Options o) : opts(std::move(o)), origin_(opts.scheme + "://localhost") {}
  GtkWindow* gtk_window() override { return window; }
  WebKitWebView* web_view() override { return view; }
  const std::string& origin() const override { return origin_; }

  Options opts;
  std::string origin_;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
};

ShellWindow* g_shell = nullptr;  // the one window of the process

// --- custom scheme ---------------------------------------------------------

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<SchemeResponse> r;
  if (self->opts.assets) r = self->opts.assets(path ? path : "/");
  if (!r) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  auto* body = new std::string(std::move(r->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(resp, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(resp, r->mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", r->mime.c_str());
  for (const auto& [k, v] : r->headers) soup_message_headers_append(headers, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(resp, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, resp);
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// --- command channel -------------------------------------------------------

struct ReplyHandle {
  WebKitScriptMessageReply* reply;
  JSCContext* ctx;
  ReplyHandle(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), ctx(JSC_CONTEXT(g_object_ref(c))) {}
  ~ReplyHandle() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(ctx);
  }
};

// Answers on the main thread whatever thread the answer came from. A result
// travels as its JSON text in one string, which the page's invoke() parses:
// the view carries a string of any length quickly, while handing it a JSON
// value as JS objects costs it about ten microseconds per member.
void deliver(const std::shared_ptr<ReplyHandle>& h, bool ok, std::string payload) {
  // An answer may carry a new recovery phrase: wiped once the page has its copy.
  struct Wipe {
    std::string& s;
    ~Wipe() { explicit_bzero(s.data(), s.size()); }
  } wipe{payload};
  if (ok) {
    GBytes* bytes = g_bytes_new_static(payload.data(), payload.size());
    JSCValue* v = jsc_value_new_string_from_bytes(h->ctx, bytes);
    g_bytes_unref(bytes);
    if (v == nullptr) {
      webkit_script_message_reply_return_error_message(h->reply, "invalid result");
      return;
    }
    webkit_script_message_reply_return_value(h->reply, v);
    g_object_unref(v);
  } else {
    webkit_script_message_reply_return_error_message(h->reply, payload.c_str());
  }
}

// A JS array of the byte values of `bytes`.
JSCValue* byte_values(JSCContext* ctx, const std::string& bytes) {
  JSCValue* array = jsc_value_new_array(ctx, G_TYPE_NONE);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    JSCValue* b = jsc_value_new_number(ctx, static_cast<unsigned char>(bytes[i]));
    jsc_value_object_set_property_at_index(array, static_cast<guint>(i), b);
    g_object_unref(b);
  }
  return array;
}

// Answers with a JSON text that holds a secret as the arguments carry one
// (see channel.js): {pad, masked}, a fresh random pad and the text's bytes
// masked with it, so that neither this process's engine nor the message
// ever holds the text; the page combines them.
void deliver_secret(const std::shared_ptr<ReplyHandle>& h, std::string payload) {
  std::string pad(payload.size(), '\0');
  for (std::size_t got = 0; got < pad.size();) {
    const ssize_t n = ::getrandom(pad.data() + got, pad.size() - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= pad[i];
  JSCValue* out = jsc_value_new_object(h->ctx, nullptr, nullptr);
  JSCValue* p = byte_values(h->ctx, pad);
  JSCValue* m = byte_values(h->ctx, payload);
  jsc_value_object_set_property(out, "pad", p);
  jsc_value_object_set_property(out, "masked", m);
  webkit_script_message_reply_return_value(h->reply, out);
  for (JSCValue* v : {p, m, out}) g_object_unref(v);
  explicit_bzero(pad.data(), pad.size());
  explicit_bzero(payload.data(), payload.size());
}

// Strings at least this long (in UTF-16 units) travel beside the argument
// text; shorter ones (names, passwords, amounts) stay in it.
constexpr int kBesideMin = 4096;

// UTF-16 units of well-formed UTF-8 text: one per character, two for one
// outside the Basic Multilingual Plane.
std::size_t utf16_units(const char* p, std::size_t n) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    units += (b & 0xC0) != 0x80;
    units += b >= 0xF0;
  }
  return units;
}

// The whole text of a JS string, into `out`; the converted copy is wiped.
// False when the text has no UTF-8 form: the view's conversion stops at the
// first lone surrogate, and a value cut short there is never taken as whole.
bool take_text(JSCValue* v, std::string& out) {
  GBytes* bytes = jsc_value_to_string_as_bytes(v);
  gsize n = 0;
  const void* p = g_bytes_get_data(bytes, &n);
  out.assign(static_cast<const char*>(p), n);
  // The conversion is ours alone (one reference, heap memory): wiped in
  // place rather than copied out first.
  if (n != 0) explicit_bzero(const_cast<void*>(p), n);
  g_bytes_unref(bytes);
  JSCValue* length = jsc_value_object_get_property(v, "length");
  const double units = jsc_value_to_double(length);
  g_object_unref(length);
  return units == static_cast<double>(utf16_units(out.data(), out.size()));
}

// The length of a JS array, or -1 for anything else.
gint32 array_length(JSCValue* v) {
  if (!jsc_value_is_array(v)) return -1;
  JSCValue* length = jsc_value_object_get_property(v, "length");
  const gint32 n = jsc_value_to_int32(length);
  g_object_unref(length);
  return n;
}

// The byte values of a JS array (each a whole number from 0 to 255) into
// `out`, sized exactly; every element read is set to 0 in the engine's heap.
// False for anything else.
bool take_bytes(JSCValue* v, std::string& out) {
  const gint32 n = array_length(v);
  if (n < 0) return false;
  out.resize(static_cast<std::size_t>(n));  // exactly its size: no growth leaves a copy behind
  bool ok = true;
  for (gint32 i = 0; i < n; ++i) {
    JSCValue* e = jsc_value_object_get_property_at_index(v, static_cast<guint>(i));
    const double d = jsc_value_is_number(e) ? jsc_value_to_double(e) : -1;
    g_object_unref(e);
    ok = ok && d >= 0 && d <= 255 && d == static_cast<double>(static_cast<int>(d));
    out[static_cast<std::size_t>(i)] = ok ? static_cast<char>(static_cast<int>(d)) : '\0';
    JSCValue* zero = jsc_value_new_number(jsc_value_get_context(v), 0);
    jsc_value_object_set_property_at_index(v, static_cast<guint>(i), zero);
    g_object_unref(zero);
  }
  return ok;
}

// The secrets of a call (see channel.js): `secrets`, the JSON pointers of
// their places, and `pads` and `masked`, one random pad and the text masked
// with it per secret. Each text is combined into its place beside the
// argument text. Absent altogether: no secrets. False in any other form.
bool take_secrets(JSCValue* call, Arguments& out) {
  JSCValue* places = jsc_value_object_get_property(call, "secrets");
  JSCValue* pads = jsc_value_object_get_property(call, "pads");
  JSCValue* masked = jsc_value_object_get_property(call, "masked");
  bool ok = true;
  gint32 n = 0;
  if (!(jsc_value_is_undefined(places) && jsc_value_is_undefined(pads) && jsc_value_is_undefined(masked))) {
    n = array_length(places);
    ok = n >= 0 && array_length(pads) == n && array_length(masked) == n;
  }
  std::string pad;
  for (gint32 i = 0; ok && i < n; ++i) {
    JSCValue* p = jsc_value_object_get_property_at_index(places, static_cast<guint>(i));
    JSCValue* a = jsc_value_object_get_property_at_index(pads, static_cast<guint>(i));
    JSCValue* b = jsc_value_object_get_property_at_index(masked, static_cast<guint>(i));
    Arguments::Beside& slot = out.beside.emplace_back();
    ok = jsc_value_is_string(p) && take_text(p, slot.pointer) && take_bytes(a, pad) && take_bytes(b, slot.text) &&
         pad.size() == slot.text.size();
    for (std::size_t k = 0; ok && k < pad.size(); ++k) slot.text[k] ^= pad[k];
    explicit_bzero(pad.data(), pad.size());
    for (JSCValue* v : {p, a, b}) g_object_unref(v);
  }
  for (JSCValue* v : {places, pads, masked}) g_object_unref(v);
  return ok;
}

// The call's arguments as the channel script wrote them (see ipc_script):
// `text`, the argument object's JSON text, and when long strings went beside
// it, `pointers` and `strings` of one length; then its secrets. False in any
// other form.
bool take_arguments(JSCValue* call, Arguments& out) {
  JSCValue* text = jsc_value_object_get_property(call, "text");
  JSCValue* pointers = jsc_value_object_get_property(call, "pointers");
  JSCValue* strings = jsc_value_object_get_property(call, "strings");
  bool ok = jsc_value_is_string(text);
  gint32 n = 0;
  if (ok && !(jsc_value_is_undefined(pointers) && jsc_value_is_undefined(strings))) {
    n = array_length(pointers);
    ok = n >= 0 && array_length(strings) == n;
  }
  if (ok) {
    ok = take_text(text, out.json);
    out.beside.resize(static_cast<std::size_t>(n));
  }
  for (gint32 i = 0; ok && i < n; ++i) {
    JSCValue* p = jsc_value_object_get_property_at_index(pointers, static_cast<guint>(i));
    JSCValue* t = jsc_value_object_get_property_at_index(strings, static_cast<guint>(i));
    ok = jsc_value_is_string(p) && jsc_value_is_string(t) && take_text(p, out.beside[i].pointer) &&
         take_text(t, out.beside[i].text);
    g_object_unref(p);
    g_object_unref(t);
  }
  for (JSCValue* v : {text, pointers, strings}) g_object_unref(v);
  return ok && take_secrets(call, out);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  // Only the application's own page may call: the view never leaves its
  // origin, and this checks it at the moment of the call.
  const char* uri = webkit_web_view_get_uri(self->view);
  if (!starts_with(uri, self->origin_ + "/")) {
    webkit_script_message_reply_return_error_message(reply, "caller not allowed");
    return TRUE;
  }
  if (!jsc_value_is_object(value)) {
    webkit_script_message_reply_return_error_message(reply, "malformed call");
    return TRUE;
  }
  JSCValue* cmd_v = jsc_value_object_get_property(value, "cmd");
  std::string cmd;
  // An empty name is a name, found nowhere; a NUL inside one is part of it.
  const bool cmd_ok = jsc_value_is_string(cmd_v) && take_text(cmd_v, cmd);
  Arguments args;
  const bool args_ok = take_arguments(value, args);
  g_object_unref(cmd_v);

  auto handle = std::make_shared<ReplyHandle>(reply, jsc_value_get_context(value));
  Reply r(
      [handle](bool ok, std::string payload) {
        if (g_main_context_is_owner(g_main_context_default())) {
          deliver(handle, ok, std::move(payload));
        } else {
          main_poster()([handle, ok, p = std::move(payload)]() mutable { deliver(handle, ok, std::move(p)); });
        }
      },
      [handle](bool, std::string payload) {
        if (g_main_context_is_owner(g_main_context_default())) {
          deliver_secret(handle, std::move(payload));
        } else {
          main_poster()([handle, p = std::move(payload)]() mutable { deliver_secret(handle, std::move(p)); });
        }
      });
  if (!cmd_ok || !args_ok) {
    r.error("malformed call");
  } else if (self->opts.commands) {
    self->opts.commands(cmd, std::move(args), r);  // wiped by whoever holds them last
  } else {
    r.error("Command " + cmd + " not found");
  }
  return TRUE;
}

// The channel script (channel.js), run once at document start to define the
// page's invoke() over this window's handler.
std::string ipc_script(const Options& o) {
  using nlohmann::json;
  return "(function(){\n" + std::string(reinterpret_cast<const char*>(kChannelScript), kChannelScriptSize) +
         "\ninstallChannel(" + json(o.handler_name).dump() + ", " + json(o.ipc_global).dump() + ", " +
         std::to_string(kBesideMin) + ");\n})();\n";
}

// --- navigation guards -----------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // default: use
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && starts_with(uri, self->origin_ + "/")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // A file the page made itself (an object URL of this origin) is saved, never shown.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && starts_with(uri, "blob:" + self->origin_ + "/")) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  // Everything else stays out of the view. A followed link to an https page
  // opens in the desktop's browser instead; other schemes (file: from a drop,
  // javascript:, data:, http:) go nowhere.
  bool followed = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                  webkit_navigation_action_is_user_gesture(action);
  if (followed && starts_with(uri, "https://") && self->opts.open_external) self->opts.open_external(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// --- downloads -------------------------------------------------------------

// Saves into the desktop's download folder (the home folder without one)
// under the page's suggested name reduced to a plain file name; an existing
// file is never replaced: "name (1).ext", "name (2).ext" and so on instead.
gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::string dir = special ? special : g_get_home_dir();
  gchar* base = g_path_get_basename(suggested && *suggested ? suggested : "download");
  std::string name = base;
  g_free(base);
  while (!name.empty() && name[0] == '.') name.erase(0, 1);
  if (name.empty() || name == "/") name = "download";
  g_mkdir_with_parents(dir.c_str(), 0700);
  size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string ext = stem.size() == name.size() ? "" : name.substr(dot);
  std::string path = dir + "/" + name;
  for (int n = 1; g_file_test(path.c_str(), G_FILE_TEST_EXISTS); ++n)
    path = dir + "/" + stem + " (" + std::to_string(n) + ")" + ext;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri) webkit_download_set_destination(download, uri);
  g_free(uri);
  webkit_download_set_allow_overwrite(download, FALSE);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // never a second window
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  if (self->opts.developer_tools) return FALSE;
  // The editing entries (cut, copy, paste, select all) stay; what would
  // inspect the page, reload it or take it elsewhere goes.
  static const WebKitContextMenuAction kDropped[] = {
      WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
      WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
      WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
      WEBKIT_CONTEXT_MENU_ACTION_STOP,
      WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
  };
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l != nullptr; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    for (auto dropped : kDropped) {
      if (action == dropped) {
        webkit_context_menu_remove(menu, item);
        break;
      }
    }
  }
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: show no menu
}

void on_destroy(GtkWidget*, gpointer) { gtk_main_quit(); }

}  // namespace

morv::Result<void> init_toolkit() {
  if (!gtk_init_check(nullptr, nullptr)) return morv::fail("cannot open a display");
  return morv::ok();
}

MainPoster main_poster() {
  return [](std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        g_main_context_default(), G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  };
}

void open_in_desktop_browser(const std::string& uri) {
  if (uri.rfind("https://", 0) != 0) return;
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) g_clear_error(&err);
}

std::optional<std::string> framework_query(const std::string& command) {
  if (g_shell == nullptr) return std::nullopt;
  using nlohmann::json;
  GtkWindow* w = g_shell->window;
  const Options& o = g_shell->opts;
  if (command == "plugin:window|inner_size") {
    int wd = 0, ht = 0;
    gtk_window_get_size(w, &wd, &ht);
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    return json{{"width", wd * scale}, {"height", ht * scale}}.dump();
  }
  if (command == "plugin:window|scale_factor") return json(gtk_widget_get_scale_factor(GTK_WIDGET(w))).dump();
  if (command == "plugin:window|title") return json(gtk_window_get_title(w) ? gtk_window_get_title(w) : "").dump();
  if (command == "plugin:window|is_decorated") return json(bool(gtk_window_get_decorated(w))).dump();
  if (command == "plugin:window|is_resizable") return json(bool(gtk_window_get_resizable(w))).dump();
  if (command == "plugin:window|is_visible") return json(bool(gtk_widget_get_visible(GTK_WIDGET(w)))).dump();
  if (command == "plugin:window|is_maximized") return json(bool(gtk_window_is_maximized(w))).dump();
  if (command == "plugin:app|name") return json(o.app_name).dump();
  if (command == "plugin:app|version") return json(o.app_version).dump();
  if (command == "plugin:app|identifier") return json(o.app_identifier).dump();
  return std::nullopt;
}

int run(Options options, const std::function<void(Window&)>& probe) {
  auto* self = new ShellWindow(std::move(options));  // lives until exit
  g_shell = self;
  if (!self->opts.open_external) self->opts.open_external = open_in_desktop_browser;

  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", self->opts.web_data_dir.c_str(), "base-cache-directory",
                                      self->opts.web_cache_dir.c_str(), nullptr);
  if (!self->opts.web_data_dir.empty()) {
    // Cookies persist beside local storage.
    std::string cookies = self->opts.web_data_dir + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data), cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(ctx, self->opts.scheme.c_str(), on_scheme_request, self, nullptr);
  g_signal_connect(ctx, "download-started", G_CALLBACK(on_download_started), nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(sec, self->opts.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, self->opts.scheme.c_str());

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  std::string signal = "script-message-with-reply-received::" + self->opts.handler_name;
  g_signal_connect(ucm, signal.c_str(), G_CALLBACK(on_script_message), self);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, self->opts.handler_name.c_str(), nullptr);
  std::string allow = self->origin_ + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  std::string script = ipc_script(self->opts);
  WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(ucm, us);
  webkit_user_script_unref(us);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, self->opts.developer_tools);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

  self->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm,
                                            "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(ucm);
  g_signal_connect(self->view, "decide-policy", G_CALLBACK(on_decide_policy), self);
  g_signal_connect(self->view, "create", G_CALLBACK(on_create), self);
  g_signal_connect(self->view, "context-menu", G_CALLBACK(on_context_menu), self);

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  self->window = GTK_WINDOW(win);
  gtk_window_set_title(self->window, self->opts.title.c_str());
  gtk_window_set_default_size(self->window, self->opts.width, self->opts.height);
  gtk_window_set_resizable(self->window, self->opts.resizable);
  gtk_window_set_decorated(self->window, self->opts.decorated);
  gtk_window_set_position(self->window, GTK_WIN_POS_NONE);
  if (!self->opts.icon_rgba.empty() && self->opts.icon_size > 0) {
    int n = self->opts.icon_size;
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(self->opts.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, n, n, n * 4,
                                               nullptr, nullptr);
    gtk_window_set_icon(self->window, icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(self->view));
  g_signal_connect(win, "destroy", G_CALLBACK(on_destroy), nullptr);

  std::string start = self->origin_ + "/" + self->opts.start_path;
  webkit_web_view_load_uri(self->view, start.c_str());
  gtk_widget_show_all(win);
  if (self->opts.on_window_created) self->opts.on_window_created();
  if (probe) probe(*self);
  gtk_main();
  return 0;
}

}  // namespace shell
