#include "lib/core/dispatcher.h"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "lib/core/json_strict.h"

namespace morv {
namespace {

// The page's argument text; an empty text stands for no arguments.
std::optional<json_strict::Document> parse_arguments(const std::string& text) {
  if (text.empty()) return json_strict::Document{json_strict::Json::object(), {}};
  auto doc = json_strict::parse(text);
  if (doc && !doc->value.is_object()) return std::nullopt;
  return doc;
}

void answer(const shell::Reply& reply, const CommandResult& result) {
  if (result.ok && result.secret) {
    // Written through wiping buffers, then copied once into a text of exactly
    // its size: a growing one would leave copies in the memory it frees.
    const auto text = json_strict::Json(json_strict::String(result.secret->view()))
                          .dump(-1, ' ', false, json_strict::Json::error_handler_t::replace);
    reply.ok(std::string(text.data(), text.size()));
  } else if (result.ok) {
    reply.ok(result.value.dump(-1, ' ', false, json_strict::Json::error_handler_t::replace));
  } else {
    reply.error(result.error);
  }
}

}  // namespace

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string not_available_text(std::string_view command) { return std::string(command) + std::string(kNotAvailableSuffix); }

CommandResult not_available(CommandContext& ctx, Args&) { return CommandResult::failure(not_available_text(ctx.command)); }

Dispatcher::Dispatcher(const std::vector<CommandSpec>& table, AppState& state, AppHandle app,
                       shell::MainPoster post, const HttpClient* http, std::size_t workers)
    : state_(state), app_(std::move(app)), post_(std::move(post)), http_(http), pool_(workers) {
  for (const CommandSpec& spec : table) by_name_.emplace(spec.name, &spec);
}

void Dispatcher::handle(const std::string& name, const std::string& args_json, shell::Reply reply) {
  if (!dispatch(name, args_json, reply)) reply.error(not_found_text(name));
}

bool Dispatcher::dispatch(const std::string& name, const std::string& args_json, shell::Reply reply) {
  const auto it = by_name_.find(std::string_view(name));
  if (it == by_name_.end()) return false;
  const CommandSpec& spec = *it->second;
  if (spec.mode == Mode::main) {
    answer(reply, run(spec, args_json));
    return true;
  }
  pool_.submit([this, &spec, args_json, reply]() {
    auto result = std::make_shared<CommandResult>(run(spec, args_json));
    post_([reply, result]() { answer(reply, *result); });
  });
  return true;
}

CommandResult Dispatcher::run(const CommandSpec& spec, const std::string& args_json) {
  try {
    std::optional<json_strict::Document> doc = parse_arguments(args_json);
    Args args;
    const auto failure = read_args(spec.name, spec.args, doc ? &*doc : nullptr, args);
    // The parsed copy may hold passwords or key material; only the typed
    // arguments (secrets in wiping buffers) go on.
    doc.reset();  // its memory is wiped as it is released
    if (failure) return CommandResult::failure(*failure);
    if (spec.auto_lock) state_.enforce_idle_lock();
    CommandContext ctx{spec.name, state_, app_, http_};
    return spec.handler(ctx, args);
  } catch (const std::exception& e) {
    return CommandResult::failure(e.what());
  } catch (...) {
    return CommandResult::failure("command " + std::string(spec.name) + " failed unexpectedly");
  }
}

}  // namespace morv
