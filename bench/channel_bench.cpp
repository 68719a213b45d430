// The native half of the command channel, without the window: what the
// dispatcher spends on a call, split into its parts. The window figures
// (page -> native -> page beside a bare view) are the round-trip subjects.
//
//   Argument/N      a string argument of N bytes read by account_address
//                   (which answers "vault is locked" at once), sent inside
//                   the JSON text: the strict reader lexes every byte
//   ArgumentBeside/N  the same string carried beside the text, as the
//                   window's channel sends long strings
//   StrictParse/N   the strict reader alone on that text
//   ResultText/N    writing a result holding a string of N bytes as the
//                   dispatcher does; LibraryDump/N the JSON library's own dump
//   AccountsList/N  accounts_list over an accounts file of N accounts
//   AccountsRead/N  reading that file alone (vault::list_accounts)
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "bench_allocators.h"
#include "accounts_fixture.h"
#include "lib/command_table.h"
#include "lib/core/app_state.h"
#include "lib/core/dispatcher.h"
#include "lib/core/json_strict.h"
#include "lib/core/result_text.h"
#include "vault/accounts_ops.h"

namespace {

namespace fs = std::filesystem;

struct Channel {
  fs::path dir;
  morv::AppState* state;
  morv::Dispatcher* dispatcher;
  Channel() {
    std::string tmpl = (fs::temp_directory_path() / "morv-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    state = new morv::AppState(dir / "vault.json");
    // Every command of the bench answers on the calling thread.
    dispatcher = new morv::Dispatcher(morv::command_table(), *state, morv::AppHandle{dir, "1.2.2"},
                                      [](std::function<void()> fn) { fn(); });
  }
  ~Channel() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void write_accounts(int count) { benchfix::write_accounts(dir / "vault.json", count); }
};

Channel& channel() {
  static Channel c;
  return c;
}

// One call, waited for (a task answers from its worker); returns the
// answer's length.
std::size_t call(const std::string& name, shell::Arguments args) {
  std::promise<std::size_t> n;
  channel().dispatcher->handle(name, std::move(args),
                               shell::Reply([&](bool, std::string payload) { n.set_value(payload.size()); }));
  return n.get_future().get();
}

std::string prefix_text(std::size_t bytes) { return "{\"prefix\":\"" + std::string(bytes, 'x') + "\"}"; }

void Argument(benchmark::State& st) {
  const std::string text = prefix_text(static_cast<std::size_t>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(call("account_address", shell::Arguments(text)));
  st.SetBytesProcessed(st.iterations() * st.range(0));
}

void ArgumentBeside(benchmark::State& st) {
  const std::string data(static_cast<std::size_t>(st.range(0)), 'x');
  for (auto _ : st) {
    shell::Arguments args("{\"prefix\":\"\"}");
    args.beside.push_back({"/prefix", data});
    benchmark::DoNotOptimize(call("account_address", std::move(args)));
  }
  st.SetBytesProcessed(st.iterations() * st.range(0));
}

void StrictParse(benchmark::State& st) {
  const std::string text = prefix_text(static_cast<std::size_t>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(morv::json_strict::parse(text));
  st.SetBytesProcessed(st.iterations() * st.range(0));
}

nlohmann::ordered_json blob_result(std::size_t bytes) {
  return nlohmann::ordered_json{{"cid", "bafy"}, {"data_b64", std::string(bytes, 'Q')}};
}

void ResultText(benchmark::State& st) {
  const auto v = blob_result(static_cast<std::size_t>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(morv::result_text(v));
  st.SetBytesProcessed(st.iterations() * st.range(0));
}

void LibraryDump(benchmark::State& st) {
  const auto v = blob_result(static_cast<std::size_t>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  st.SetBytesProcessed(st.iterations() * st.range(0));
}

void AccountsList(benchmark::State& st) {
  channel().write_accounts(static_cast<int>(st.range(0)));
  std::size_t bytes = 0;
  for (auto _ : st) bytes = call("accounts_list", shell::Arguments("{}"));
  st.counters["result_bytes"] = static_cast<double>(bytes);
}

void AccountsRead(benchmark::State& st) {
  channel().write_accounts(static_cast<int>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(vault::list_accounts(channel().dir / "vault.json"));
}

BENCHMARK(Argument)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(ArgumentBeside)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(StrictParse)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(ResultText)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(LibraryDump)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(AccountsList)->Arg(6)->Arg(600)->Arg(1000)->Arg(6000)->Unit(benchmark::kMicrosecond);
BENCHMARK(AccountsRead)->Arg(6)->Arg(600)->Arg(1000)->Arg(6000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
