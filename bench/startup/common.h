// Shared by the two start-up subjects: the figures each reports.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace startbench {

inline long long now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The field `name` (with its colon) of /proc/<pid>/<file> in KiB, 0 when unreadable.
inline long proc_kib(pid_t pid, const char* file, const std::string& name) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + name.size());
  return 0;
}

// Peak resident set (VmHWM) of a process in KiB, 0 when unreadable.
inline long peak_kib(pid_t pid) { return proc_kib(pid, "status", "VmHWM:"); }

// Proportional set size (Pss of smaps_rollup) of a process in KiB, 0 when unreadable.
inline long pss_kib(pid_t pid) { return proc_kib(pid, "smaps_rollup", "Pss:"); }

inline std::vector<pid_t> children_named(pid_t parent, const std::string& name) {
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream st("/proc/" + std::to_string(pid) + "/stat");
    std::string s;
    std::getline(st, s);
    auto close_paren = s.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::string comm = s.substr(s.find('(') + 1, close_paren - s.find('(') - 1);
    int ppid = 0;
    std::sscanf(s.c_str() + close_paren + 2, "%*c %d", &ppid);
    if (ppid == parent && comm.find(name) != std::string::npos) out.push_back(pid);
  }
  closedir(d);
  return out;
}

// Processor time the main thread of process `pid` has run, in ms (from
// /proc/<pid>/schedstat, in nanoseconds); 0 when unreadable.
inline double main_thread_cpu_ms(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  f >> ns;
  return static_cast<double>(ns) / 1e6;
}

// This process's web processes (the page runs on their main threads).
inline std::vector<pid_t> web_processes() { return children_named(getpid(), "WebKitWebProces"); }

// The processor time of the main threads of the processes `pids`, in ms.
inline double main_threads_cpu_ms(const std::vector<pid_t>& pids) {
  double ms = 0;
  for (pid_t p : pids) ms += main_thread_cpu_ms(p);
  return ms;
}

// Prints the figures as one JSON line. `start_ns` is the launcher's clock
// reading just before exec (passed as argv[1]).
inline void report(long long start_ns, long long first_call_ns) {
  long web = 0;
  for (pid_t p : children_named(getpid(), "WebKitWebProces")) web += peak_kib(p);
  std::printf("{\"first_call_ms\": %.1f, \"native_peak_kib\": %ld, \"web_peak_kib\": %ld}\n",
              (first_call_ns - start_ns) / 1e6, peak_kib(getpid()), web);
  std::fflush(stdout);
}

}  // namespace startbench
