// Writes the production content-security policy to the given file.
#include <fstream>
#include <iostream>

#include "lib/core/config.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: print_policy <out-file>\n";
    return 2;
  }
  std::ofstream f(argv[1], std::ios::trunc);
  f << morv::config::production_policy() << "\n";
  return f ? 0 : 1;
}
