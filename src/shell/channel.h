// The command channel between the page and the native side, independent of
// the toolkit: one call carries a name and one JSON argument object, and is
// answered exactly once with one JSON value or one error text.
#pragma once

#include <string.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

// Reply slot of one page call. Copies share the slot; the first answer wins
// and every later one is dropped, so a call is never answered twice.
class Reply {
 public:
  // ok == true: payload is JSON text; ok == false: payload is the error text.
  using Sink = std::function<void(bool ok, std::string payload)>;

  // `secret_sink`, when given, takes the answers that hold a secret (see
  // secret()); without one they go to `sink` as any value does.
  explicit Reply(Sink sink, Sink secret_sink = {}) : s_(std::make_shared<State>()) {
    s_->sink = std::move(sink);
    s_->secret_sink = std::move(secret_sink);
  }

  // Answers with a JSON value (serialised JSON text). Returns false when the
  // call had already been answered.
  bool ok(std::string json) const { return answer(true, std::move(json)); }
  // Answers with a JSON value that holds a secret (a new recovery phrase, a
  // stored credential), which the channel carries so that no copy of its
  // text is left on the way. Returns false when already answered.
  bool secret(std::string json) const { return answer(true, std::move(json), true); }
  // Answers with an error text. Returns false when already answered.
  bool error(std::string text) const { return answer(false, std::move(text)); }
  bool answered() const {
    std::lock_guard<std::mutex> g(s_->m);
    return s_->done;
  }

 private:
  struct State {
    std::mutex m;
    bool done = false;
    Sink sink, secret_sink;
  };
  bool answer(bool ok, std::string payload, bool secret = false) const {
    Sink sink;
    {
      std::lock_guard<std::mutex> g(s_->m);
      if (s_->done) return false;
      s_->done = true;
      sink = std::move(secret && s_->secret_sink ? s_->secret_sink : s_->sink);
      s_->secret_sink = nullptr;
      s_->sink = nullptr;
    }
    if (sink) sink(ok, std::move(payload));
    return true;
  }
  std::shared_ptr<State> s_;
};

// The argument object of one call as it crossed from the page: its JSON
// text, in which a long string may stand as "" while its text travels beside,
// tagged with the JSON pointer of its place. Taking long strings out of the
// text spares writing them as JSON and reading them back. Move-only; every
// text is wiped when it goes, since arguments may carry a password or phrase.
class Arguments {
 public:
  struct Beside {
    std::string pointer;  // e.g. "/req/data_b64"; always below the root
    std::string text;     // UTF-8
  };

  Arguments() = default;
  explicit Arguments(std::string_view json_text) : json(json_text) {}
  Arguments(Arguments&& o) noexcept : json(std::move(o.json)), beside(std::move(o.beside)) { o.wipe(); }
  Arguments& operator=(Arguments&& o) noexcept {
    if (this != &o) {
      wipe();
      json = std::move(o.json);
      beside = std::move(o.beside);
      o.wipe();
    }
    return *this;
  }
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;
  ~Arguments() { wipe(); }

  std::string json;  // the argument object; empty when the page sent none
  std::vector<Beside> beside;

 private:
  static void wipe(std::string& s) noexcept {
    explicit_bzero(s.data(), s.capacity());  // the whole buffer, short strings too
    s.clear();
  }
  void wipe() noexcept {
    wipe(json);
    for (Beside& b : beside) wipe(b.text);
    beside.clear();
  }
};

// Receives every page call on the main thread; it owns the arguments from
// then on.
using CommandHandler = std::function<void(const std::string& name, Arguments args, Reply reply)>;

// Runs a function on the main loop; callable from any thread.
using MainPoster = std::function<void(std::function<void()>)>;

}  // namespace shell
