// Secrets in freed memory: each command that carries a password, phrase, key
// or token runs in a child process under a free() interposer that searches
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

// residue_runner <scenario> [mode] with the probe preloaded.
ChildRun run_scenario(const std::string& scenario, const std::string& mode = "") {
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
  std::string mode_arg = mode;
  char* argv[] = {runner.data(), arg.data(), mode.empty() ? nullptr : mode_arg.data(), nullptr};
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

template <std::size_t N>
void expect_no_residue(const char* const (&scenarios)[N]) {
  for (const char* s : scenarios) {
    const ChildRun r = run_scenario(s);
    EXPECT_EQ(r.exit_code, 0) << s << "\n" << r.err << r.out;
    EXPECT_TRUE(r.out.ends_with("\nblocks 0\n") || r.out == "blocks 0\n") << s << "\n" << r.out << r.err;
  }
}

TEST(SecretResidue, no_freed_heap_block_holds_a_secret_of_a_vault_command) {
  const char* scenarios[] = {
      "vault_unlock",  // a wrong password, then the right one
      "vault_import",  // phrase and password
      "vault_import (non-ASCII phrase)",
      "vault_import_key",  // a refused key, then the key
      "set_safe_address",  // a wrong password, then the right one
      "set_safe_address (record sent as a string)",
      "vault_change_password",  // object and array form
      "vault_generate",         // 12 and 24 words
  };
  expect_no_residue(scenarios);
}

// The same for the commands that sign and then reach a node or service over
// TLS, the session token among the markers: its header line, libcurl's and
// OpenSSL's buffers and the parse of the login reply.
TEST(SecretResidue, no_freed_heap_block_holds_a_secret_of_a_signing_command_or_its_transport) {
  const char* scenarios[] = {
      "sign_and_broadcast",  // logs in, then the cached token, REST and RPC
      "simulate",
      "emergency_sweep",  // two legs
      "eth_sign_and_send",  "emergency_sweep_eth",
      "liquid submissions",  // bond, LP, withdraw
  };
  expect_no_residue(scenarios);
}

// Without the zeroing allocators the probe does find the token in what
// libcurl and OpenSSL release: the scenarios above reach the transport.
TEST(SecretResidue, the_transport_with_its_own_allocators_leaves_the_session_token_behind) {
  const ChildRun r = run_scenario("sign_and_broadcast", "plain");
  EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("holds: session token"), std::string::npos) << r.out;
}

}  // namespace
