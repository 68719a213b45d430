// Start-up benchmark: runs the wallet and a bare WebKitGTK window in turns,
// several rounds, and prints the medians side by side with the targets
// (at most 1.3 times the bare window's time to the first call, at most
// 20 MiB more peak memory). Needs a display; scripts/bench.sh provides one.
//
//   startup_harness <wallet_subject> <bare_subject> <page-bytes> [rounds]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common.h"

namespace {

nlohmann::json run_once(const std::string& bin, const std::string& extra, const std::string& data_home) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  long long start = startbench::now_ns();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    setenv("XDG_CACHE_HOME", (data_home + "/cache").c_str(), 1);
    std::string s = std::to_string(start);
    execl(bin.c_str(), bin.c_str(), s.c_str(), extra.c_str(), (char*)nullptr);
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, n);
  close(fds[0]);
  int status;
  waitpid(pid, &status, 0);
  auto j = nlohmann::json::parse(out.substr(0, out.find('\n')), nullptr, false);
  return j.is_discarded() ? nlohmann::json() : j;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: startup_harness <wallet_subject> <bare_subject> <page-bytes> [rounds]\n");
    return 2;
  }
  int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
  std::string home = std::filesystem::temp_directory_path() / ("morv-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  std::vector<double> wt, wn, ww, bt, bn, bw;
  for (int i = 0; i < rounds; ++i) {
    auto w = run_once(argv[1], "", home);
    auto b = run_once(argv[2], argv[3], home);
    if (w.is_null() || b.is_null()) {
      std::fprintf(stderr, "round %d: a subject gave no figures\n", i + 1);
      continue;
    }
    wt.push_back(w["first_call_ms"]);
    wn.push_back(w["native_peak_kib"]);
    ww.push_back(w["web_peak_kib"]);
    bt.push_back(b["first_call_ms"]);
    bn.push_back(b["native_peak_kib"]);
    bw.push_back(b["web_peak_kib"]);
  }
  std::filesystem::remove_all(home);
  std::printf("start-up, median of %zu rounds        wallet      bare\n", wt.size());
  std::printf("  time to first page call (ms)   %9.1f %9.1f   ratio %.2f (target <= 1.30)\n",
              median(wt), median(bt), median(bt) > 0 ? median(wt) / median(bt) : 0.0);
  std::printf("  native process peak (MiB)      %9.1f %9.1f   +%.1f MiB\n", median(wn) / 1024,
              median(bn) / 1024, (median(wn) - median(bn)) / 1024);
  std::printf("  web process peak (MiB)         %9.1f %9.1f   +%.1f MiB\n", median(ww) / 1024,
              median(bw) / 1024, (median(ww) - median(bw)) / 1024);
  std::printf("  total extra memory (MiB)       %9.1f             (target <= 20)\n",
              (median(wn) + median(ww) - median(bn) - median(bw)) / 1024);
  return wt.empty() ? 1 : 0;
}
