// Runs two subjects in turns for several rounds and prints the median of
// every figure each reports (one JSON line of numbers on standard output),
// side by side. Subjects needing a display get one from scripts/bench.sh.
//
//   compare_harness <rounds> <subject-a> <subject-b> [extra argument for b]
//
// Each subject gets the launcher's monotonic clock reading (ns) just before
// exec as its first argument.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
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
  return j.is_object() ? j : nlohmann::json();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: compare_harness <rounds> <subject-a> <subject-b> [extra-for-b]\n");
    return 2;
  }
  int rounds = std::max(1, std::atoi(argv[1]));
  std::string extra = argc > 4 ? argv[4] : "";
  std::string home = std::filesystem::temp_directory_path() / ("morv-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  std::map<std::string, std::vector<double>> a, b;
  int good = 0;
  for (int i = 0; i < rounds; ++i) {
    auto ra = run_once(argv[2], "", home);
    auto rb = run_once(argv[3], extra, home);
    if (ra.is_null() || rb.is_null()) {
      std::fprintf(stderr, "round %d: a subject gave no figures\n", i + 1);
      continue;
    }
    ++good;
    for (auto& [k, v] : ra.items()) a[k].push_back(v.get<double>());
    for (auto& [k, v] : rb.items()) b[k].push_back(v.get<double>());
  }
  std::filesystem::remove_all(home);
  std::printf("median of %d rounds          %-14s %-14s a/b\n", good, std::filesystem::path(argv[2]).filename().c_str(),
              std::filesystem::path(argv[3]).filename().c_str());
  std::map<std::string, int> keys;  // every figure of either subject, in name order
  for (auto& kv : a) keys[kv.first] |= 1;
  for (auto& kv : b) keys[kv.first] |= 2;
  for (auto& [k, in] : keys) {
    if (in != 3) {  // a figure only one subject reports
      auto shown = [](const std::vector<double>& v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2f", median(v));
        return std::string(buf);
      };
      std::printf("  %-26s %12s %14s   -\n", k.c_str(), in & 1 ? shown(a[k]).c_str() : "-",
                  in & 2 ? shown(b[k]).c_str() : "-");
      continue;
    }
    double ma = median(a[k]), mb = median(b[k]);
    std::printf("  %-26s %12.2f %14.2f   %.2f\n", k.c_str(), ma, mb, mb != 0 ? ma / mb : 0.0);
  }
  return good == 0 ? 1 : 0;
}
