// What a command is: its declaration in the command table (name, argument
// keys, mode, handler) and what its body may use. Each feature declares its
// own commands; the dispatcher is a loop over the assembled table.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/core/app_state.h"
#include "lib/core/args.h"
#include "lib/core/command_result.h"

namespace morv {

class HttpClient;

// What the framework knows about the application: the per-user data
// directory (which holds vault.json) and the package version.
struct AppHandle {
  std::filesystem::path data_dir;
  std::string version;
};

enum class Mode {
  main,    // runs on the main thread inside the call
  task,    // runs as a detached task on a worker; answered when it ends
  queued,  // a task that starts once every earlier queued call has ended (call order kept)
};

// The non-JSON input a body takes.
enum class Input { none, state, app };

// Everything a body may use besides its arguments.
struct CommandContext {
  std::string_view command;
  AppState& state;
  const AppHandle& app;
  const HttpClient* http;  // the one HTTP client; null when none was given
};

using Handler = CommandResult (*)(CommandContext& ctx, Args& args);

struct CommandSpec {
  std::string_view name;
  std::vector<ArgSpec> args;  // in reading order
  Input input;
  std::string_view result;  // how the result is described ("string", "null", "record X", ...)
  Mode mode;
  bool auto_lock;  // runs enforce_idle_lock before the body (in the task for the task modes)
  Handler handler;
};

// "{} is not available in this build yet": the answer of every command whose
// feature this build does not carry.
inline constexpr std::string_view kNotAvailableSuffix = " is not available in this build yet";
std::string not_available_text(std::string_view command);
// A body that answers not_available_text for its command.
CommandResult not_available(CommandContext& ctx, Args& args);

}  // namespace morv
