// A wallet as the page sees it: a private data directory, a manual clock, a
// machine identity of the test's choosing and the real dispatcher with the
// real command table. Main-thread commands answer inside the call.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/app_state.h"
#include "lib/clock.h"
#include "lib/dispatcher.h"
#include "vault/device.h"

namespace vault_commands_test {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

inline constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
inline constexpr std::string_view kKeyHex = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_text(const fs::path& p, std::string_view s) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(s.data(), static_cast<std::streamsize>(s.size()));
}

// A fresh directory with a machine-id file, removed at the end.
class TempRoot {
 public:
  TempRoot() {
    std::string tmpl = (fs::temp_directory_path() / "morv-vault-cmd-XXXXXX").string();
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
  bool ok = false;
  std::string payload;  // JSON text when ok, else the error text
};

// One running instance of the program over a data directory.
class Instance {
 public:
  explicit Instance(const fs::path& data_dir)
      : state_(data_dir / "vault.json", clock_),
        dispatcher_(state_, morv::AppHandle{data_dir, "1.2.2"}, [](std::function<void()> fn) { fn(); }, nullptr, 1) {}

  Answer call(const std::string& name, const Json& args = Json::object()) {
    Answer a;
    bool answered = false;
    dispatcher_.handle(name, args.dump(), shell::Reply([&](bool ok, std::string payload) {
                         answered = true;
                         a.ok = ok;
                         a.payload = std::move(payload);
                       }));
    if (!answered) std::abort();  // every command here runs on the main thread
    return a;
  }
  // The JSON result of a call that must succeed ("<error>" marks a failure).
  Json value(const std::string& name, const Json& args = Json::object()) {
    Answer a = call(name, args);
    if (!a.ok) return Json("<error> " + a.payload);
    return Json::parse(a.payload);
  }
  // The error text of a call that must fail ("<ok>" marks a success).
  std::string error(const std::string& name, const Json& args = Json::object()) {
    Answer a = call(name, args);
    return a.ok ? "<ok> " + a.payload : a.payload;
  }

  morv::ManualClock& clock() { return clock_; }
  morv::AppState& state() { return state_; }

 private:
  morv::ManualClock clock_;
  morv::AppState state_;
  morv::Dispatcher dispatcher_;
};

}  // namespace vault_commands_test
