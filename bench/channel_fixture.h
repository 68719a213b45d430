// A data directory of the benchmarks' own and the dispatcher over it: an
// accounts file of `count` accounts, and a sealed vault beside it when asked.
#pragma once

#include <stdlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "accounts_fixture.h"
#include "argon2_floor.h"
#include "lib/command_table.h"
#include "lib/core/app_state.h"
#include "lib/core/dispatcher.h"
#include "sealed_fixture.h"
#include "vault/sealed.h"

namespace benchfix {

struct Channel {
  std::filesystem::path dir;
  std::unique_ptr<morv::AppState> state;
  std::unique_ptr<morv::Dispatcher> dispatcher;
  Channel(int count, bool sealed) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "morv-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    if (sealed && !seal_bench_vault(dir / "vault.json")) std::abort();
    write_accounts(dir / "vault.json", count);
    state = std::make_unique<morv::AppState>(dir / "vault.json");
    dispatcher = std::make_unique<morv::Dispatcher>(morv::command_table(), *state, morv::AppHandle{dir, "bench"},
                                                    [](std::function<void()> fn) { fn(); });
  }
  ~Channel() {
    dispatcher.reset();
    state.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // One call, waited for (a task answers from its worker); true when it succeeded.
  bool call(const std::string& name, const std::string& json) {
    std::promise<bool> ok;
    dispatcher->handle(name, shell::Arguments(json), shell::Reply([&](bool good, std::string) { ok.set_value(good); }));
    return ok.get_future().get();
  }
};

}  // namespace benchfix
