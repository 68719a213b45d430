#pragma once

#include <functional>
#include <string>

namespace shell {
class Window;
class Reply;
}  // namespace shell
namespace morv {
class HttpClient;
}

namespace wallet_native_lib {

// Prepares the web engine's environment, assembles the application and runs
// the event loop on the calling thread. The process ends when the window
// closes.
int run();

// Seams for the window tests only; the shipped program never sets them.
struct RunHooks {
  std::function<void(shell::Window&)> probe;
  std::function<void(const std::string& uri)> open_external;
  // Sees the name of every page call before it is handled.
  std::function<void(const std::string& name)> on_command;
  // Replaces the network client the commands use.
  const morv::HttpClient* http = nullptr;
  // Benchmarks only: leaves libcurl and OpenSSL their own allocators, to
  // show what the zeroing ones cost.
  bool plain_allocators = false;
  // Benchmarks only: leaves the heap its own large-block rules, to show what
  // the wallet's setting keeps.
  bool plain_heap = false;
  // Benchmarks only: sees every page call first and answers it itself by
  // returning true; false leaves it to the wallet's commands.
  std::function<bool(const std::string& name, const shell::Reply& reply)> extra_command;
  // Benchmarks only: told of every page call's answer as it is sent, on the
  // thread that sends it, before the page has it.
  std::function<void(const std::string& name, bool ok)> on_answer;
};
int run_with(const RunHooks& hooks);

}  // namespace wallet_native_lib
