// Test-only program: one window's native side over the data directory given
// as its argument. Reads one call per line on stdin, {"cmd": name, "args":
// {...}}, runs it through the real dispatcher and command table, and writes
// one line per call, {"ok": bool, "payload": text} (the result's JSON text,
// or the error text). Oversized writes fail with an error, as in the wallet.
// The ledger's book is driven over it in ui/tests/native.
#include <iostream>
#include <string>

#include "lib/core/startup.h"
#include "support/command_harness.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: basis_command_lines DATA_DIR\n";
    return 2;
  }
  morv::startup::refuse_oversized_writes_with_an_error();
  using morv::test::Json;
  morv::test::CommandRunner window{morv::test::fs::path(argv[1])};
  std::string line;
  while (std::getline(std::cin, line)) {
    const Json call = Json::parse(line, nullptr, false);
    if (call.is_discarded() || !call.contains("cmd") || !call["cmd"].is_string()) return 2;
    const morv::test::Answer a =
        window.wait(window.start(call["cmd"].get<std::string>(), call.value("args", Json::object())));
    std::cout << Json{{"ok", a.ok}, {"payload", a.payload}}.dump() << '\n' << std::flush;
  }
  return 0;
}
