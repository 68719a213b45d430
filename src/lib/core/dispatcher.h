// The one native entry point for page calls: finds the command, reads its
// arguments in order, runs the body on the main thread, as a task, or as a
// queued task (after every earlier queued call), and answers the call exactly
// once; an error text goes out as valid UTF-8 with any NUL escaped.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lib/core/app_state.h"
#include "lib/core/commands.h"
#include "lib/core/worker_pool.h"
#include "shell/channel.h"

namespace morv {

// "Command {} not found"
std::string not_found_text(std::string_view name);

class Dispatcher {
 public:
  // `table` and `state` must outlive the dispatcher. `post` runs a function
  // on the main loop; task answers travel through it. `http` is handed to
  // the bodies that reach the network (may be null in tests that need none).
  Dispatcher(const std::vector<CommandSpec>& table, AppState& state, AppHandle app, shell::MainPoster post,
             const HttpClient* http = nullptr, std::size_t workers = 4);
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;
  // Lets running tasks finish (their answers still go to the poster).
  ~Dispatcher() = default;

  // Handles one call; answers an unknown name with not_found_text.
  void handle(const std::string& name, shell::Arguments args, shell::Reply reply);
  // The same with the argument object as JSON text (copied, and the copy wiped).
  void handle(const std::string& name, const std::string& args_json, shell::Reply reply) {
    handle(name, shell::Arguments(args_json), std::move(reply));
  }

  // Handles one call of a known command and returns true, or returns false
  // (and answers nothing) when the name is not a command. Names match
  // exactly: whole text, case-sensitive.
  bool dispatch(const std::string& name, shell::Arguments& args, shell::Reply reply);

  // handle() as the channel's handler.
  shell::CommandHandler handler() {
    return [this](const std::string& n, shell::Arguments a, shell::Reply r) { handle(n, std::move(a), std::move(r)); };
  }

 private:
  // Reads the arguments and runs the body; never throws.
  CommandResult run(const CommandSpec& spec, shell::Arguments& args);
  // Runs the queued calls one after another until none is left.
  void drain_queue();

  AppState& state_;
  const AppHandle app_;
  const shell::MainPoster post_;
  const HttpClient* http_;
  std::unordered_map<std::string_view, const CommandSpec*> by_name_;
  // The Mode::queued calls not yet run; one worker drains them while busy_.
  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  bool queue_busy_ = false;
  WorkerPool pool_;  // last: joined before the rest goes away
};

}  // namespace morv
