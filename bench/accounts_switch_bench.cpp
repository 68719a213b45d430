// Switching the active account among many: the commands the switch and the
// interface's refresh after it run on the main loop, through the dispatcher,
// over an accounts file of N accounts (locked vault, as view-only switching
// works too). A frame is 16 ms: the target for each command at 10,000
// accounts is to stay well within it.
//
//   AccountSelect/N  account_select, alternating between two accounts
//   AccountsList/N   accounts_list, the refresh's longest call
#include <benchmark/benchmark.h>

#include <string>

#include "channel_fixture.h"

namespace {

void BM_AccountSelect(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  benchfix::Channel ch(count, false);
  const std::string to[2] = {"{\"index\":" + std::to_string(count / 2) + "}",
                             "{\"index\":" + std::to_string(count - 1) + "}"};
  int k = 0;
  for (auto _ : state)
    if (!ch.call("account_select", to[k++ & 1])) state.SkipWithError("account_select failed");
}

void BM_AccountsList(benchmark::State& state) {
  benchfix::Channel ch(static_cast<int>(state.range(0)), false);
  for (auto _ : state)
    if (!ch.call("accounts_list", "{}")) state.SkipWithError("accounts_list failed");
}

BENCHMARK(BM_AccountSelect)->Arg(10)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_AccountsList)->Arg(10)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
