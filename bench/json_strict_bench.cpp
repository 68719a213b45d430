// Cost of reading one object of 100,000 members, as a page or a damaged
// file could send it: through the argument reader (the text of a call, and a
// record argument) and through the accounts-file reader. Synchronous
// commands read on the main thread, so a slow read freezes the window.
// Target: under 0.2 s each.
#include <benchmark/benchmark.h>

#include <string>

#include "lib/core/args.h"
#include "lib/core/json_strict.h"
#include "lib/accounts/records.h"
#include "vault/accounts.h"

namespace {

constexpr int kMembers = 100000;

// `count` members "m0":0, "m1":1, ... followed by `tail` (which may be empty).
std::string members(int count, const std::string& tail) {
  std::string t;
  for (int i = 0; i < count; ++i) t += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  if (tail.empty()) t.pop_back();
  return t + tail;
}

void read_call(benchmark::State& state, const std::string& text, const morv::ArgSpec& spec) {
  for (auto _ : state) {
    auto doc = morv::json_strict::parse(text);
    morv::Args args;
    auto read = morv::read_args("bench", {&spec, 1}, doc ? &*doc : nullptr, args);
    if (!read) state.SkipWithError(read.error().c_str());
    benchmark::DoNotOptimize(args);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ArgumentReader_100000_members(benchmark::State& state) {
  read_call(state, "{" + members(kMembers - 1, R"("password":"pw")") + "}", morv::arg::secret("password"));
}
BENCHMARK(BM_ArgumentReader_100000_members)->Unit(benchmark::kMillisecond);

void BM_RecordArgument_100000_members(benchmark::State& state) {
  read_call(state, R"({"req":{)" + members(kMembers - 1, R"("password":"pw")") + "}}",
            morv::arg::record<morv::SetSafeRequest>("req", "record SetSafeRequest"));
}
BENCHMARK(BM_RecordArgument_100000_members)->Unit(benchmark::kMillisecond);

void BM_AccountsFileReader_100000_members(benchmark::State& state) {
  const std::string text =
      "{" +
      members(kMembers - 3,
              R"("active":0,"accounts":[{"index":0,"label":"Account 1","cosmos_id_hex":"00"}],"safe":null)") +
      "}";
  for (auto _ : state) {
    auto file = vault::store::parse_accounts(text);
    if (!file) state.SkipWithError("not read");
    benchmark::DoNotOptimize(file);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AccountsFileReader_100000_members)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
