// Runs vault commands through the real dispatcher on its main thread, as the
// window does, one line from the parent at a time, so that the parent can
// read this process's whole memory while it waits for the next line
// (memory_residue_test.cpp).
//
// Usage: memory_runner <root>, where root holds the machine identity file
// "machine-id" and the data directory "data". Each line on standard input is
// "<command> <argument JSON>"; each answer line on standard output is
// "ok <result JSON>" or "error <text>", ended when the runner's copies of
// the call's texts are wiped. End of input ends the runner.
//
// The runner makes no copy of a secret of its own that it does not wipe:
// lines are read with read(2) into one buffer allocated at start, the
// argument text and the answer are wiped after each call, and answers are
// written with write(2), without stdio's buffers.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/core/wiping_memory.h"
#include "support/command_harness.h"
#include "vault/device.h"
#include "vault/secret.h"

namespace {

void wipe(std::string& s) {
  vault::secure_wipe(s.data(), s.capacity());
  s.clear();
}

bool write_all(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
  for (std::string_view part : {a, b, c}) {
    while (!part.empty()) {
      const ssize_t n = ::write(1, part.data(), part.size());
      if (n <= 0) return false;
      part.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // As the wallet does at start-up, before either library is used.
  if (!morv::install_wiping_allocators()) return 2;
  const std::filesystem::path root = argv[1];
  vault::store::set_machine_id_path_for_testing(root / "machine-id");
  morv::test::CommandRunner w(root / "data");

  std::vector<char> line(1 << 16);
  std::size_t have = 0;
  for (;;) {
    const char* end = static_cast<const char*>(std::memchr(line.data(), '\n', have));
    if (end == nullptr) {
      if (have == line.size()) return 3;
      const ssize_t n = ::read(0, line.data() + have, line.size() - have);
      if (n == 0) return 0;
      if (n < 0) return 3;
      have += static_cast<std::size_t>(n);
      continue;
    }
    const std::string_view text(line.data(), static_cast<std::size_t>(end - line.data()));
    const std::size_t space = text.find(' ');
    const std::string name(text.substr(0, space));
    std::string args;
    const std::string_view args_text = space == std::string_view::npos ? "{}" : text.substr(space + 1);
    args.reserve(args_text.size());
    args.assign(args_text);
    const std::size_t used = text.size() + 1;
    vault::secure_wipe(line.data(), used);
    std::memmove(line.data(), line.data() + used, have - used);
    have -= used;

    const auto pending = w.start_raw(name, args);
    morv::test::Answer a = w.wait(pending);
    wipe(args);
    // The line ends once the answer's copies are wiped: the parent reads
    // the memory as soon as it has the whole line.
    const bool written = write_all(a.ok ? "ok " : "error ", a.payload);
    wipe(a.payload);
    wipe(pending->payload);
    if (!written || !write_all("\n")) return 3;
  }
}
