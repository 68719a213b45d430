#include "lib/core/dispatcher.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "lib/core/json_strict.h"
#include "lib/core/result_text.h"
#include "vault/secret.h"

namespace morv {
namespace {

// The page's argument object; an empty text stands for no arguments. The
// strings that came beside the text are listed in `carried` by their places,
// each of which the text holds as a string; they are copied in only where a
// reader needs them there, so a plain string argument takes the page's text
// itself and a long text is not copied at all. `too_deep` tells why there is
// none when the text nests deeper than the reader goes.
std::optional<json_strict::Document> parse_arguments(shell::Arguments& args, bool& too_deep,
                                                     json_strict::Carried& carried) {
  if (args.json.empty() && args.beside.empty()) return json_strict::Document{json_strict::Json::object(), {}};
  std::string problem;
  auto doc = json_strict::parse(args.json, &problem);
  too_deep = !doc && problem.starts_with(vault::json_strict::kTooDeep);
  if (doc && !doc->value.is_object()) return std::nullopt;
  for (shell::Arguments::Beside& b : args.beside) {
    if (!doc) break;
    // The pointer reader takes only the one spelling of each place (array
    // indexes in plain decimals, "~" only as "~0" or "~1"), so the pointer
    // equals the path a reader builds on its way down.
    json_strict::Json* slot = nullptr;
    try {
      if (!b.pointer.empty())
        slot = &doc->value.at(json_strict::Json::json_pointer(json_strict::String(b.pointer.data(), b.pointer.size())));
    } catch (const std::exception&) {
    }
    if (slot == nullptr || !slot->is_string()) return std::nullopt;
    // A place named twice holds the later text, and only that may be taken.
    std::erase_if(carried, [slot](const json_strict::CarriedText& c) { return c.slot == slot; });
    carried.push_back({slot, b.pointer, &b.text});
  }
  return doc;
}

// The answer of a call as the reply will carry it: JSON text, or the error
// text. Written where the command ran, so a task's long result is not
// written on the main loop.
struct Answer {
  bool ok = false;
  std::string text;
  bool secret = false;  // the text holds a secret
};

// A secret text (a recovery phrase) as a JSON string, the way the JSON writer
// escapes it, for valid UTF-8 only. Written straight into a text of exactly
// its size: a growing text would leave copies in the memory it frees, and
// the writer's buffer on the stack one in its dead frame.
std::string secret_json_string(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto short_escape = [](unsigned char c) -> char {
    switch (c) {
      case '"':
        return '"';
      case '\\':
        return '\\';
      case '\b':
        return 'b';
      case '\f':
        return 'f';
      case '\n':
        return 'n';
      case '\r':
        return 'r';
      case '\t':
        return 't';
      default:
        return 0;
    }
  };
  std::size_t n = 2;
  for (const unsigned char c : s) n += short_escape(c) ? 2 : c < 0x20 ? 6 : 1;
  std::string out;
  out.reserve(n);
  out.push_back('"');
  for (const unsigned char c : s) {
    if (const char e = short_escape(c)) {
      out.push_back('\\');
      out.push_back(e);
    } else if (c < 0x20) {
      out.append("\\u00");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

Answer answer_of(CommandResult& result) {
  if (result.ok && result.secret) {
    const std::string_view text = result.secret->view();
    if (is_valid_utf8(text)) return {true, secret_json_string(text), true};
    // Not a text the page can take as it is (a credential another program
    // stored): each ill-formed sequence replaced by the JSON writer, through
    // wiping buffers, then copied once into a text of exactly its size.
    const auto replaced =
        json_strict::Json(json_strict::String(text)).dump(-1, ' ', false, json_strict::Json::error_handler_t::replace);
    return {true, std::string(replaced.data(), replaced.size()), true};
  }
  if (result.ok && result.written) return {true, std::move(*result.written)};
  if (result.ok) return {true, result_text(result.value)};
  return {false, error_text(result.error)};
}

// Runs the command's last step on the main thread, then answers.
void finish(const shell::Reply& reply, const std::function<void()>& on_main, Answer answer) {
  if (on_main) on_main();
  if (answer.ok && answer.secret)
    reply.secret(std::move(answer.text));
  else if (answer.ok)
    reply.ok(std::move(answer.text));
  else
    reply.error(std::move(answer.text));
}

}  // namespace

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string not_available_text(std::string_view command) {
  return std::string(command) + std::string(kNotAvailableSuffix);
}

CommandResult not_available(CommandContext& ctx, Args&) { return fail(not_available_text(ctx.command)); }

Dispatcher::Dispatcher(const std::vector<CommandSpec>& table, AppState& state, AppHandle app, shell::MainPoster post,
                       const HttpClient* http, std::size_t workers)
    : state_(state), app_(std::move(app)), post_(std::move(post)), http_(http), pool_(workers) {
  for (const CommandSpec& spec : table) by_name_.emplace(spec.name, &spec);
}

void Dispatcher::handle(const std::string& name, shell::Arguments args, shell::Reply reply) {
  if (!dispatch(name, args, reply)) reply.error(error_text(not_found_text(name)));
}

bool Dispatcher::dispatch(const std::string& name, shell::Arguments& args, shell::Reply reply) {
  const auto it = by_name_.find(std::string_view(name));
  if (it == by_name_.end()) return false;
  const CommandSpec& spec = *it->second;
  if (spec.mode == Mode::main) {
    {
      CommandResult result = run(spec, args);
      finish(reply, result.then_on_main, answer_of(result));
    }
    // A password, phrase or key the call carried may be left in the dead
    // frames below this one and in the registers: both go before the loop
    // turns.
    vault::wipe_spent_stack();
    return true;
  }
  // The task owns the arguments (wiped when it ends).
  auto owned = std::make_shared<shell::Arguments>(std::move(args));
  auto task = [this, &spec, owned, reply]() {
    {
      CommandResult result = run(spec, *owned);
      auto answer = std::make_shared<Answer>(answer_of(result));
      post_(
          [reply, on_main = std::move(result.then_on_main), answer]() { finish(reply, on_main, std::move(*answer)); });
    }
    vault::wipe_spent_stack();  // as on the main thread, on this worker
  };
  if (spec.mode == Mode::task) {
    pool_.submit(std::move(task));
    return true;
  }
  bool start = false;
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(task));
    start = !std::exchange(queue_busy_, true);
  }
  if (start) pool_.submit([this]() { drain_queue(); });
  return true;
}

void Dispatcher::drain_queue() {
  for (;;) {
    std::function<void()> next;
    {
      std::lock_guard lock(queue_mutex_);
      if (queue_.empty()) {
        queue_busy_ = false;
        return;
      }
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      next();
    } catch (...) {  // run() catches its own; nothing may stop the queue
    }
  }
}

CommandResult Dispatcher::run(const CommandSpec& spec, shell::Arguments& args_in) {
  try {
    bool too_deep = false;
    json_strict::Carried carried;
    std::optional<json_strict::Document> doc = parse_arguments(args_in, too_deep, carried);
    Args args;
    const auto read = read_args(spec.name, spec.args, doc ? &*doc : nullptr, args,
                                too_deep ? kArgumentsTooDeep : kArgumentsNotAnObject, doc ? &carried : nullptr);
    // The parsed copy may hold passwords or key material; only the typed
    // arguments (secrets in wiping buffers) go on.
    doc.reset();  // its memory is wiped as it is released
    if (!read) return fail(read.error());
    if (spec.auto_lock) state_.enforce_idle_lock();
    CommandContext ctx{spec.name, state_, app_, http_};
    return spec.handler(ctx, args);
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("command " + std::string(spec.name) + " failed unexpectedly");
  }
}

}  // namespace morv
