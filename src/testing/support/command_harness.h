// The wallet as the page sees it, for command tests: a private data directory
// with a machine identity of the test's choosing, a manual clock, the real
// dispatcher with the real command table, a main loop the test thread runs,
// and an HTTP client whose every request goes to loopback mock services.
#pragma once

#include <unistd.h>
#include <morv/version.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/command_table.h"
#include "lib/core/app_state.h"
#include "lib/core/clock.h"
#include "lib/core/dispatcher.h"
#include "support/mock_service.h"
#include "vault/bip39.h"
#include "vault/device.h"
#include "vault/vault.h"

namespace morv::test {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_text(const fs::path& p, std::string_view s) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(s.data(), static_cast<std::streamsize>(s.size()));
}

// The names in a directory, sorted, but the kept copies a cost-basis save
// leaves beside its file ("{key}.json.kept"; their temporaries are listed).
inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (!name.ends_with(".json.kept")) out.push_back(std::move(name));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A fresh directory with a machine-id file, removed at the end.
class TempRoot {
 public:
  TempRoot() {
    std::string tmpl = (fs::temp_directory_path() / "morv-cmd-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    root_ = tmpl;
    set_machine("0123456789abcdef0123456789abcdef\n");
  }
  ~TempRoot() {
    vault::store::set_machine_id_path_for_testing({});
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  // Points the machine identity at a file holding `id` (another id is another machine).
  void set_machine(std::string_view id) {
    write_text(machine_id(), id);
    vault::store::set_machine_id_path_for_testing(machine_id());
  }
  const fs::path& root() const { return root_; }
  fs::path data() const { return root_ / "data"; }
  fs::path machine_id() const { return root_ / "machine-id"; }

 private:
  fs::path root_;
};

struct Answer {
  bool answered = false;
  bool ok = false;
  std::string payload;  // JSON text when ok, else the error text
};

// The main loop of a test: task answers are posted here and run by the test
// thread while it waits for them.
class TestLoop {
 public:
  shell::MainPoster poster() {
    return [this](std::function<void()> fn) {
      {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(fn));
      }
      ready_.notify_all();
    };
  }
  // Runs posted functions until `done()` holds or `limit` of real time passed.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_until(lock, end, [&] { return !queue_.empty(); })) return done();
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
};

// One running instance of the program over a data directory.
class CommandRunner {
 public:
  // Real time a test waits for a task's answer before it counts as never answered.
  static constexpr std::chrono::milliseconds kAnswerLimit{30'000};

  // `services` are reachable under their host names (any port); nothing else is.
  explicit CommandRunner(const fs::path& data_dir, std::vector<const MockService*> services = {},
                         std::size_t workers = 4)
      : client_(make_client(services)),
        state_(data_dir / "vault.json", clock_),
        dispatcher_(command_table(), state_, AppHandle{data_dir, std::string(morv::version::text)}, loop_.poster(),
                    client_.get(), workers) {}

  // The same, with the routes to services given as (host, port) pairs (for
  // services that run in another process).
  struct Routes {
    LoopbackClient::Routes list;
  };
  CommandRunner(const fs::path& data_dir, const Routes& routes, std::size_t workers = 4)
      : client_(std::make_unique<LoopbackClient>(shared_ca(), routes.list)),
        state_(data_dir / "vault.json", clock_),
        dispatcher_(command_table(), state_, AppHandle{data_dir, "1.2.2"}, loop_.poster(), client_.get(), workers) {}

  // Starts a call; its answer arrives while wait() or another call runs the loop.
  std::shared_ptr<Answer> start(const std::string& name, const Json& args = Json::object()) {
    return start_raw(name, args.dump());
  }
  std::shared_ptr<Answer> start_raw(const std::string& name, const std::string& args_text) {
    auto a = std::make_shared<Answer>();
    dispatcher_.handle(name, args_text, shell::Reply([a](bool ok, std::string payload) {
                         a->answered = true;
                         a->ok = ok;
                         a->payload = std::move(payload);
                       }));
    return a;
  }
  // Runs the loop until `a` is answered; "<no answer>" after kAnswerLimit.
  Answer wait(const std::shared_ptr<Answer>& a) {
    if (!loop_.run_until([&] { return a->answered; }, kAnswerLimit)) return Answer{false, false, "<no answer>"};
    return *a;
  }
  Answer call(const std::string& name, const Json& args = Json::object()) { return wait(start(name, args)); }
  Answer call_raw(const std::string& name, const std::string& args_text) { return wait(start_raw(name, args_text)); }

  // The JSON result of a call that must succeed ("<error> ..." marks a failure).
  Json value(const std::string& name, const Json& args = Json::object()) {
    Answer a = call(name, args);
    if (!a.ok) return Json("<error> " + a.payload);
    return Json::parse(a.payload);
  }
  // The error text of a call that must fail ("<ok> ..." marks a success).
  std::string error(const std::string& name, const Json& args = Json::object()) {
    Answer a = call(name, args);
    return a.ok ? "<ok> " + a.payload : a.payload;
  }

  // Holds an unlocked wallet without a sealed file (no key stretching): the
  // seed of `phrase`, or the 32-byte key of `key_hex`.
  void unlock_phrase(std::string_view phrase, std::uint32_t active_index = 0) {
    auto seed = vault::bip39::seed_from_phrase(phrase, "");
    if (!seed) std::abort();
    hold(vault::SecretBytes(seed->bytes, 64), active_index);
  }
  void unlock_key(std::string_view key_hex) {
    if (key_hex.size() != 64) std::abort();
    vault::SecretBytes secret(32);
    for (std::size_t i = 0; i < 32; ++i)
      secret[i] = static_cast<std::uint8_t>(std::stoi(std::string(key_hex.substr(2 * i, 2)), nullptr, 16));
    hold(std::move(secret), 0);
  }

  ManualClock& clock() { return clock_; }
  AppState& state() { return state_; }
  LoopbackClient& client() { return *client_; }

 private:
  static std::unique_ptr<LoopbackClient> make_client(const std::vector<const MockService*>& services) {
    LoopbackClient::Routes routes;
    for (const auto* s : services)
      for (const auto& h : s->hosts()) routes.emplace_back(h, s->port());
    return std::make_unique<LoopbackClient>(shared_ca(), routes);
  }
  void hold(vault::SecretBytes secret, std::uint32_t active_index) {
    vault::SecretArray<32> root;
    for (auto& b : root.bytes) b = 0x42;
    state_.store_unlocked(vault::Vault(std::move(secret), active_index, std::nullopt, root));
  }

  ManualClock clock_;
  TestLoop loop_;
  std::unique_ptr<LoopbackClient> client_;
  AppState state_;
  Dispatcher dispatcher_;  // last: its tasks end before the rest goes away
};

}  // namespace morv::test
