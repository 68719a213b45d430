// One start of the program for the credential-store test: the real dispatcher
// and command table over a data directory, one command, then exit.
//
// Usage: credential_runner <data dir> <command>, the argument object on
// standard input. Prints "ok " or "error " and the answer's payload.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "support/command_harness.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: credential_runner <data dir> <command>\n");
    return 2;
  }
  const std::string args{std::istreambuf_iterator<char>(std::cin), {}};
  morv::test::CommandRunner program(argv[1]);
  const auto answer = program.call_raw(argv[2], args.empty() ? "{}" : args);
  std::cout << (answer.ok ? "ok " : "error ") << answer.payload << std::flush;
  return answer.answered ? 0 : 1;
}
