// Child processes for tests of two running instances on one data directory.
// Fork them before the parent starts any dispatcher (or other thread).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace morv::test {

// Runs `body` in a child process; its return value is the exit code.
inline pid_t spawn(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  return pid;
}

// The child's exit code; -1 when it did not exit normally, -2 when it had to
// be stopped after `limit` (a guard against a hang, not a deadline the work
// is expected to meet).
inline int wait_for(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(300)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Waits until the parent writes one byte for every child, so all start together.
struct StartLine {
  int fds[2] = {-1, -1};
  StartLine() {
    if (::pipe(fds) != 0) std::abort();
  }
  ~StartLine() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  StartLine(const StartLine&) = delete;
  StartLine& operator=(const StartLine&) = delete;
  void wait() const {
    char c;
    (void)::read(fds[0], &c, 1);
  }
  void go(int children) const {
    for (int i = 0; i < children; ++i) (void)::write(fds[1], "g", 1);
  }
};

}  // namespace morv::test
