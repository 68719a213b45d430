#include "support/memory_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace morv::test {

Marker text_marker(std::string name, std::string_view text) {
  return {std::move(name), std::vector<std::uint8_t>(text.begin(), text.end())};
}
Marker bytes_marker(std::string name, const std::uint8_t* p, std::size_t n) {
  return {std::move(name), std::vector<std::uint8_t>(p, p + n)};
}

std::vector<std::string> scan_memory(pid_t pid, const std::vector<Marker>& markers) {
  std::vector<std::string> found;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  // Which pages hold anything: a script engine reserves tens of GiB that it
  // never touches, and reading those would take minutes.
  const int pagemap = ::open(("/proc/" + std::to_string(pid) + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
  if (!maps || mem < 0 || pagemap < 0) {
    const std::string why = std::strerror(errno);
    for (int fd : {mem, pagemap})
      if (fd >= 0) ::close(fd);
    return {"cannot open the process's memory: " + why};
  }
  const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  std::vector<std::uint64_t> entries;
  // True when a page of [at, at + n) is in memory or in swap (unreadable
  // entries count as held: the piece is then read).
  const auto held = [&](std::uint64_t at, std::uint64_t n) {
    const std::uint64_t first = at / page, count = (at + n + page - 1) / page - first;
    entries.resize(count);
    const auto bytes = static_cast<ssize_t>(count * sizeof(std::uint64_t));
    if (::pread(pagemap, entries.data(), static_cast<std::size_t>(bytes), static_cast<off_t>(first * 8)) != bytes)
      return true;
    return std::any_of(entries.begin(), entries.end(), [](std::uint64_t e) { return (e >> 62) != 0; });
  };
  std::size_t longest = 0;
  for (const Marker& m : markers) longest = std::max(longest, m.bytes.size());
  std::vector<std::uint8_t> buf;
  std::string entry;
  while (std::getline(maps, entry)) {
    std::istringstream fields(entry);
    std::string range, perms, offset, device, inode, path;
    fields >> range >> perms >> offset >> device >> inode;
    std::getline(fields >> std::ws, path);
    if (perms.size() < 4 || perms[0] != 'r' || perms[3] != 'p') continue;
    if (path.starts_with("[vvar") || path == "[vsyscall]") continue;  // not memory of the process's own
    const std::uint64_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
    const std::uint64_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
    const std::string where = path.empty() ? "an anonymous mapping at " + range.substr(0, range.find('-')) : path;
    // In pieces that overlap by a marker's length, so none is missed at a seam.
    constexpr std::uint64_t kPiece = 4 << 20;
    std::vector<bool> seen(markers.size(), false);
    for (std::uint64_t at = start; at < end; at += kPiece) {
      if (!held(at, std::min<std::uint64_t>(end - at, kPiece))) continue;  // nothing was ever written there
      // The overlap only where the next piece holds anything: reading a page
      // maps it, which would make the next piece look held in turn.
      const std::uint64_t next = at + kPiece;
      const std::uint64_t overlap =
          next < end && held(next, std::min<std::uint64_t>(end - next, longest)) ? longest : 0;
      const std::uint64_t n = std::min<std::uint64_t>(end - at, kPiece + overlap);
      buf.resize(n);
      const ssize_t got = ::pread(mem, buf.data(), n, static_cast<off_t>(at));
      if (got != static_cast<ssize_t>(n)) {
        found.push_back("cannot read " + where + ": " + std::strerror(errno));
        break;
      }
      for (std::size_t i = 0; i < markers.size(); ++i) {
        const void* hit = seen[i] ? nullptr : ::memmem(buf.data(), n, markers[i].bytes.data(), markers[i].bytes.size());
        if (hit == nullptr) continue;
        seen[i] = true;
        char address[32];
        std::snprintf(address, sizeof address, " at %#llx",
                      static_cast<unsigned long long>(at + (static_cast<const std::uint8_t*>(hit) - buf.data())));
        found.push_back(markers[i].name + " in " + where + address);
      }
    }
  }
  ::close(mem);
  ::close(pagemap);
  return found;
}

bool found_marker(const std::vector<std::string>& found, std::string_view name) {
  return std::any_of(found.begin(), found.end(), [&](const std::string& f) { return f.starts_with(name); });
}

}  // namespace morv::test
