/*
 * Process-wide settings made at start-up, and the search for the application's data directory. The
 * heap, signal and environment functions change state that the whole process shares, so they
 * belong before other threads run. The directory lookup reads its inputs through PathEnvironment,
 * and process() supplies the real ones.
 */
#include "lib/core/startup.h"

#include <malloc.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace morv::startup {

void keep_large_blocks_in_the_heap() {
  ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 8 << 20);
}

void hand_back_free_memory() { ::malloc_trim(0); }

void refuse_oversized_writes_with_an_error() { ::signal(SIGXFSZ, SIG_IGN); }

Result<void> prepare_web_engine_environment() {
  for (const auto& [name, value] : kWebEngineEnvironment) {
    // Only a null result counts as undefined, so a variable set to the empty string is kept.
    if (std::getenv(name) != nullptr) continue;
    if (::setenv(name, value, 1) != 0)
      return fail(std::string("failed to set environment variable `") + name + "` to `" + value +
                  "`: " + std::strerror(errno));
  }
  return ok();
}

PathEnvironment PathEnvironment::process() {
  PathEnvironment e;
  e.getenv = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
  e.home_from_passwd = []() -> std::optional<std::string> {
    struct passwd pw {};
    struct passwd* out = nullptr;
    char buf[4096];
    // getpwuid_r returns 0 with a null out when the user has no entry, so both are tested.
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &out) != 0 || out == nullptr || out->pw_dir == nullptr ||
        out->pw_dir[0] == '\0')
      return std::nullopt;
    return std::string(out->pw_dir);
  };
  return e;
}

DataDir resolve_data_dir(const PathEnvironment& env, std::string_view identifier) {
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is passed over, as it would depend on the working directory.
  if (auto xdg = env.getenv("XDG_DATA_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') {
    base = *xdg;
  } else {
    std::optional<std::string> home = env.getenv("HOME");
    if (!home || home->empty() || (*home)[0] != '/')
      home = env.home_from_passwd ? env.home_from_passwd() : std::nullopt;
    // Tested again because the password entry's directory may be relative too.
    if (!home || home->empty() || (*home)[0] != '/')
      return {{}, "unknown path: the home directory cannot be determined"};
    base = std::filesystem::path(*home) / ".local" / "share";
  }
  // With HOME=/home/u and no XDG_DATA_HOME, identifier "app" gives /home/u/.local/share/app. An
  // identifier starting with a slash would replace base altogether.
  return {base / std::string(identifier), {}};
}

void create_data_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
}

}  // namespace morv::startup
