// The allocators the wallet runs with: libcurl's and OpenSSL's memory is
// wiped when released (lib/core/wiping_memory.h). Installed before main, as
// the program installs them first thing; MORV_BENCH_PLAIN_ALLOCATORS=1 keeps
// the libraries' own, to show what the zeroing costs.
#pragma once

#include <cstdlib>
#include <cstring>

#include "lib/core/wiping_memory.h"

namespace bench_allocators {

inline bool plain() {
  const char* v = std::getenv("MORV_BENCH_PLAIN_ALLOCATORS");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

inline const bool wiping = [] { return !plain() && morv::install_wiping_allocators(); }();

}  // namespace bench_allocators
