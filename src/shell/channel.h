// The command channel between the page and the native side, independent of
// the toolkit: one call carries a name and one JSON argument object, and is
// answered exactly once with one JSON value or one error text.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace shell {

// Reply slot of one page call. Copies share the slot; the first answer wins
// and every later one is dropped, so a call is never answered twice.
class Reply {
 public:
  // ok == true: payload is JSON text; ok == false: payload is the error text.
  using Sink = std::function<void(bool ok, std::string payload)>;

  explicit Reply(Sink sink) : s_(std::make_shared<State>()) { s_->sink = std::move(sink); }

  // Answers with a JSON value (serialised JSON text). Returns false when the
  // call had already been answered.
  bool ok(std::string json) const { return answer(true, std::move(json)); }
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
    Sink sink;
  };
  bool answer(bool ok, std::string payload) const {
    Sink sink;
    {
      std::lock_guard<std::mutex> g(s_->m);
      if (s_->done) return false;
      s_->done = true;
      sink = std::move(s_->sink);
    }
    if (sink) sink(ok, std::move(payload));
    return true;
  }
  std::shared_ptr<State> s_;
};

// Receives every page call on the main thread.
using CommandHandler = std::function<void(const std::string& name, const std::string& args_json, Reply reply)>;

// Runs a function on the main loop; callable from any thread.
using MainPoster = std::function<void(std::function<void()>)>;

}  // namespace shell
