// Reading another process's whole memory for secrets: every readable private
// mapping (the stacks of all its threads, the heaps, the libraries' data)
// through /proc/<pid>/mem.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morv::test {

struct Marker {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

Marker text_marker(std::string name, std::string_view text);
Marker bytes_marker(std::string name, const std::uint8_t* p, std::size_t n);

// Every marker found in a readable private mapping of `pid`, as
// "name in mapping at address", or a line saying why it could not be read.
std::vector<std::string> scan_memory(pid_t pid, const std::vector<Marker>& markers);

// True when one of `found` is about the marker `name`.
bool found_marker(const std::vector<std::string>& found, std::string_view name);

}  // namespace morv::test
