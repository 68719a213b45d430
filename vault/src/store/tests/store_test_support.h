// Small helpers for the store tests: a private temporary directory, whole-file
// reads and writes, and the fixture paths.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "vault/device.h"
#include "vault/encoding.h"

namespace store_test {

namespace fs = std::filesystem;

inline const fs::path kFixtures = fs::path(MORV_VAULT_FIXTURES) / "store";

// A fresh directory removed at the end of the test. Points the machine
// identity at a fixture copy inside it, so no test reads the real one.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "morv-store-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    if (made == nullptr) std::abort();
    root_ = made;
    machine_id_ = root_ / "machine-id";
    fs::copy_file(kFixtures / "machine-id", machine_id_);
    vault::store::set_machine_id_path_for_testing(machine_id_);
  }
  ~TempDir() {
    vault::store::set_machine_id_path_for_testing({});
    std::error_code ec;
    // Restore search permission that a test may have taken away.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& root() const { return root_; }
  const fs::path& machine_id() const { return machine_id_; }
  fs::path vault() const { return root_ / "data" / "vault.json"; }

 private:
  fs::path root_;
  fs::path machine_id_;
};

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_text(const fs::path& p, std::string_view s) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(s.data(), static_cast<std::streamsize>(s.size()));
}

inline unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0xffffffffu;
  return st.st_mode & 0777;
}

// Copies a fixture vault directory (vault.json, vault.key) to `dir`.
inline void copy_fixture_vault(const std::string& name, const fs::path& dir) {
  fs::create_directories(dir);
  for (const auto& e : fs::directory_iterator(kFixtures / name))
    fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
}

inline std::vector<std::uint8_t> bytes_from_hex(std::string_view hex) { return *vault::encoding::hex_decode(hex); }

inline std::span<const std::uint8_t> as_span(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// True when the process can ignore permission bits (tests of unreadable or
// unsearchable paths are meaningless then).
inline bool permissions_are_ignored() { return ::geteuid() == 0; }

}  // namespace store_test
