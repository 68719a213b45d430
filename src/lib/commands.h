// The command table: every named command of the page, declared once by the
// file of its feature (name, argument keys, mode, handler). The dispatcher is
// a loop over this table.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_state.h"
#include "lib/args.h"
#include "lib/command_result.h"

namespace morv {

class HttpClient;

// What the framework knows about the application: the per-user data
// directory (which holds vault.json) and the package version.
struct AppHandle {
  std::filesystem::path data_dir;
  std::string version;
};

enum class Mode {
  main,  // runs on the main thread inside the call
  task,  // runs as a detached task on a worker; answered when it ends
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
  bool auto_lock;  // runs enforce_idle_lock before the body (in the task for Mode::task)
  Handler handler;
};

// "{} is not available in this build yet": the answer of every command whose
// feature this build does not carry.
inline constexpr std::string_view kNotAvailableSuffix = " is not available in this build yet";
std::string not_available_text(std::string_view command);
// A body that answers not_available_text for its command.
CommandResult not_available(CommandContext& ctx, Args& args);

// The commands of each feature, in the order of the command table.
void add_core_commands(std::vector<CommandSpec>& table);      // app_version, update_notice
void add_vault_commands(std::vector<CommandSpec>& table);     // vault lifecycle
void add_account_commands(std::vector<CommandSpec>& table);   // accounts, addresses, safe address
void add_eth_commands(std::vector<CommandSpec>& table);       // Ethereum access
void add_basis_commands(std::vector<CommandSpec>& table);     // cost-basis files
void add_cosmos_commands(std::vector<CommandSpec>& table);    // simulate, sign and broadcast
void add_sweep_commands(std::vector<CommandSpec>& table);     // emergency sweeps
void add_liquid_commands(std::vector<CommandSpec>& table);    // liquid staking intents
void add_provider_commands(std::vector<CommandSpec>& table);  // storage provider
void add_miner_commands(std::vector<CommandSpec>& table);     // miner

// The whole table (46 commands).
const std::vector<CommandSpec>& command_table();

}  // namespace morv
