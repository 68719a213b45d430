// The web-view layer: one GTK window with one WebKit view serving the
// application's own pages from a custom scheme, a command channel from the
// page to the native side, and the guards that keep the view on its origin.
// It knows nothing of the application's features.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "shell/channel.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace shell {

struct SchemeResponse {
  std::string mime;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Answers one request for a page file: the request path (still percent
// encoded), or nullopt for "not found".
using AssetHandler = std::function<std::optional<SchemeResponse>(const std::string& path)>;

struct Options {
  std::string scheme = "morv";              // origin is "<scheme>://localhost"
  std::string ipc_global = "__MORV_IPC__";  // page global that carries invoke()
  std::string handler_name = "morv";        // script message handler name
  std::string start_path = "index.html";

  std::string title;
  int width = 800, height = 600;
  bool resizable = true;
  bool decorated = true;
  std::vector<std::uint8_t> icon_rgba;  // square RGBA image, may be empty
  int icon_size = 0;
  bool developer_tools = false;

  // Persistent web data (local storage, cookies) and cache.
  std::string web_data_dir;
  std::string web_cache_dir;

  // Framework query answers that need the application's identity.
  std::string app_name, app_version, app_identifier;

  AssetHandler assets;
  CommandHandler commands;
  // Runs once on the main thread right after the window is created, before
  // any page call is handled.
  std::function<void()> on_window_created;
  // Opens a link that leaves the application (https only) in the desktop's
  // browser. Replaceable for tests.
  std::function<void(const std::string& uri)> open_external;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual GtkWindow* gtk_window() = 0;
  virtual WebKitWebView* web_view() = 0;
  virtual const std::string& origin() const = 0;
};

// Initialises GTK, or says why it could not (no display can be opened).
morv::Result<void> init_toolkit();

// Creates the window and runs the main loop; returns the loop's exit status
// when the window has been closed. `probe` (tests only) sees the window right
// after it is created.
int run(Options options, const std::function<void(Window&)>& probe = {});

// Posts work to the GTK main loop from any thread.
MainPoster main_poster();

// Answers the layer's own read-only queries ("plugin:window|inner_size", …)
// as JSON text; nullopt when the layer has no such query.
std::optional<std::string> framework_query(const std::string& command);

// Opens an https URI in the desktop's default browser.
void open_in_desktop_browser(const std::string& uri);

}  // namespace shell
