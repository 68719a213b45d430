/*
 * Starts the wallet's process and connects its page to the native side. run_with sets up heap,
 * allocators and environment, builds the asset set on a thread of its own, starts the toolkit and
 * hands the shell a set of callbacks. Asset requests are answered from that context; page calls
 * pass the hooks, then go to the framework queries or to the dispatcher, which the window-created
 * callback makes. Control does not come back from run_with: it ends in an exit call.
 */
#include "lib/app.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "lib/command_table.h"
#include "lib/core/app_state.h"
#include "lib/core/assets.h"
#include "lib/core/config.h"
#include "lib/core/dispatcher.h"
#include "lib/core/http.h"
#include "lib/core/icon.h"
#include "lib/core/startup.h"
#include "lib/core/wiping_memory.h"
#include "shell/shell.h"

namespace wallet_native_lib {
namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(1);
}

// What the context thread builds: the configuration (constants) with the
// asset set it serves.
struct AppContext {
  morv::AssetSet assets;
};

// Lives on the waiting thread's stack. A null context means the build failed, with the exception's
// text in `error`.
struct ContextJob {
  std::unique_ptr<AppContext> context;
  std::string error;
};

// Turns a std::exception into text, because one leaving a thread's start routine would terminate
// the process before the caller could report it.
void* build_context(void* p) {
  auto* job = static_cast<ContextJob*>(p);
  try {
    auto ctx = std::make_unique<AppContext>();
    ctx->assets = morv::build_embedded_asset_set();
    // Set only once the assets are complete, so a non-null context is a finished one.
    job->context = std::move(ctx);
  } catch (const std::exception& e) {
    job->error = e.what();
  }
  return nullptr;
}

std::unique_ptr<AppContext> build_context_on_thread() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t t;
  int rc = pthread_create(&t, &attr, build_context, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("unable to create thread with 8MiB stack");
  // The thread writes into `job` on this stack frame, so it must have ended before the job is read
  // or goes out of scope.
  pthread_join(t, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "the generated application context failed during creation: %s\n", job.error.c_str());
    // Status 101 tells this failure from the 1 that fatal() gives.
    std::exit(101);
  }
  return std::move(job.context);
}

}  // namespace

int run_with(const RunHooks& hooks) {
  if (!hooks.plain_heap) morv::startup::keep_large_blocks_in_the_heap();
  // Before anything touches libcurl or OpenSSL.
  if (!hooks.plain_allocators) morv::install_wiping_allocators();
  if (auto env = morv::startup::prepare_web_engine_environment(); !env) fatal(env.error());
  morv::startup::refuse_oversized_writes_with_an_error();

  // Built once, lives until the process exits.
  AppContext* ctx = build_context_on_thread().release();

  if (auto toolkit = shell::init_toolkit(); !toolkit) fatal("error while running MORV wallet: " + toolkit.error());

  const auto& id = morv::config::identity();
  const auto& win = morv::config::main_window();
  auto env = morv::startup::PathEnvironment::process();
  auto data_dir = morv::startup::resolve_data_dir(env, id.identifier);

  shell::Options o;
  o.title = std::string(win.title);
  o.width = win.width;
  o.height = win.height;
  o.resizable = win.resizable;
  o.decorated = win.decorations;
  o.developer_tools = win.developer_tools;
  o.start_path = std::string(win.content);
  o.icon_rgba.assign(morv::kWindowIconRgba, morv::kWindowIconRgba + morv::kWindowIconRgbaSize);
  o.icon_size = morv::kWindowIconSize;
  o.app_name = std::string(id.product_name);
  o.app_version = std::string(id.version);
  o.app_identifier = std::string(id.identifier);
  // An unresolved data directory is not fatal yet: the storage paths stay unset, and
  // on_window_created ends the process with the error.
  if (!data_dir.path.empty()) {
    // The view's own storage lives beside the wallet's files, so local
    // storage survives restarts.
    o.web_data_dir = (data_dir.path / "webview").string();
    // With XDG_CACHE_HOME=/tmp/c the cache is /tmp/c/{identifier}; unset, empty or relative, as in
    // "c", it falls back to the data directory.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    o.web_cache_dir = (cache && cache[0] == '/') ? (std::filesystem::path(cache) / std::string(id.identifier)).string()
                                                 : (data_dir.path / "webview-cache").string();
  }
  if (hooks.open_external) o.open_external = hooks.open_external;

  // The plain pointer stays valid for every request, since the context was released above and is
  // never deleted.
  o.assets = [ctx](const std::string& path) -> std::optional<shell::SchemeResponse> {
    auto r = morv::serve_asset(ctx->assets, path, morv::config::production_policy());
    if (!r) return std::nullopt;
    shell::SchemeResponse s{std::move(r->mime), std::move(r->body), {}};
    if (r->csp) s.headers.emplace_back("Content-Security-Policy", *r->csp);
    return s;
  };

  // Registered by the setup hook; never destroyed (the process ends with the
  // loop, and the wipe points are the locks, not the exit).
  static morv::Dispatcher* dispatcher = nullptr;
  // Must have run before the first page call that reaches the dispatcher: the commands callback
  // uses the pointer without a null check.
  o.on_window_created = [data_dir, http_override = hooks.http]() {
    if (data_dir.path.empty()) fatal("app data dir: " + data_dir.error);
    morv::startup::create_data_dir(data_dir.path);
    auto* state = new morv::AppState(data_dir.path / "vault.json");
    const morv::HttpClient* http = http_override ? http_override : new morv::CurlHttpClient();
    dispatcher = new morv::Dispatcher(morv::command_table(), *state,
                                      morv::AppHandle{data_dir.path, std::string(morv::config::identity().version)},
                                      shell::main_poster(), http);
  };

  o.commands = [observe = hooks.on_command, extra = hooks.extra_command, answered = hooks.on_answer](
                   const std::string& name, shell::Arguments args, shell::Reply reply) {
    if (observe) observe(name);
    // Wrapped before anything can answer, so the hook also hears of framework answers and
    // refusals. `page` keeps the original reply, which the wrapper calls after the hook.
    if (answered)
      reply = shell::Reply(
          [name, answered, page = reply](bool ok, std::string payload) {
            answered(name, ok);
            if (ok)
              page.ok(std::move(payload));
            else
              page.error(std::move(payload));
          },
          [name, answered, page = reply](bool, std::string payload) {
            // A secret answer counts as a success, and the hook gets the command's name but not
            // the payload.
            answered(name, true);
            page.secret(std::move(payload));
          });
    // A hook that returns true has taken over the answer; nothing below replies again.
    if (extra && extra(name, reply)) return;
    // Framework commands end in this block, refused, answered or not found, and never reach the
    // dispatcher.
    if (morv::config::is_framework_command(name)) {
      if (auto access = morv::config::check_framework_access(name, "main", true); !access) {
        reply.error(access.error());
        return;
      }
      if (auto answer = shell::framework_query(name)) {
        reply.ok(*answer);
        return;
      }
      reply.error("Command " + name + " not found");
      return;
    }
    dispatcher->handle(name, std::move(args), std::move(reply));
  };

  shell::run(std::move(o), hooks.probe);
  // The window has closed: end the process at once, without tearing down
  // the application's state.
  std::fflush(nullptr);
  // _Exit runs no destructors or exit handlers and need not flush stdio, hence the flush just
  // before it.
  std::_Exit(0);
}

// With empty hooks every test above is false, so the wallet's own allocators, network client and
// commands are used.
int run() { return run_with({}); }

}  // namespace wallet_native_lib
