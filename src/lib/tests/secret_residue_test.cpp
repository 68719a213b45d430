// Secrets in freed memory: each vault command that carries a password, phrase
// or key runs in a child process under a free() interposer that searches
// every heap block just before it is released (residue/free_probe.c and
// residue/residue_runner.cpp). No released block may still hold a secret.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct ChildRun {
  int exit_code = -1;  // -2: stopped after the time limit
  std::string out, err;
};

// residue_runner <scenario> with the probe preloaded.
ChildRun run_scenario(const std::string& scenario) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  std::vector<std::string> env_text = {std::string("LD_PRELOAD=") + MORV_FREE_PROBE};
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string_view(*e).substr(0, 11) != "LD_PRELOAD=") env_text.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string runner = MORV_RESIDUE_RUNNER;
  std::string arg = scenario;
  char* argv[] = {runner.data(), arg.data(), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, runner.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  ::close(err[1]);
  ChildRun r;
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    r.err = "cannot start the runner";
    return r;
  }
  // Read both pipes until they close, within a generous limit.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open = 2;
  bool late = false;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      late = true;
      break;
    }
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  if (late) ::kill(pid, SIGKILL);
  for (pollfd& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.exit_code = late ? -2 : WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(SecretResidue, no_freed_heap_block_holds_a_secret_of_a_vault_command) {
  const char* scenarios[] = {
      "vault_unlock",          // a wrong password, then the right one
      "vault_import",          // phrase and password
      "vault_import (non-ASCII phrase)",
      "vault_import_key",      // a refused key, then the key
      "set_safe_address",      // a wrong password, then the right one
      "set_safe_address (record sent as a string)",
      "vault_change_password",  // object and array form
      "vault_generate",        // 12 and 24 words
  };
  for (const char* s : scenarios) {
    const ChildRun r = run_scenario(s);
    EXPECT_EQ(r.exit_code, 0) << s << "\n" << r.err << r.out;
    EXPECT_TRUE(r.out.ends_with("\nblocks 0\n") || r.out == "blocks 0\n") << s << "\n" << r.out << r.err;
  }
}

}  // namespace
