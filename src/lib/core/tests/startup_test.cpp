/*
 * Covers three start-up steps: giving the web engine's variables their defaults, choosing the data
 * directory and creating it. The first test works on the process's real environment through
 * EnvGuard, the second on the made-up lookups of fake_env, and the last on a directory of its own
 * under the system's temporary one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "lib/core/startup.h"
#include "support/env_guard.h"

namespace fs = std::filesystem;
using morv::startup::PathEnvironment;
using morv::test::EnvGuard;

namespace {

// Both lookups capture copies, so the result outlives the arguments. A variable set to "" is
// returned as an empty string and only a missing one as nullopt, which lets the cases tell the two
// apart.
PathEnvironment fake_env(std::map<std::string, std::string> vars, std::optional<std::string> passwd) {
  PathEnvironment e;
  e.getenv = [vars](const char* n) -> std::optional<std::string> {
    auto it = vars.find(n);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  e.home_from_passwd = [passwd] { return passwd; };
  return e;
}

}  // namespace

TEST(WebEngineEnvironment, DefinesOnlyWhatIsAbsent) {
  const char* names[] = {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE", "JSC_useFTLJIT"};
  struct Case {
    const char* given[3];  // nullptr = absent
    const char* want[3];
  } cases[] = {
      {{nullptr, nullptr, nullptr}, {"1", "1", "false"}}, {{"", nullptr, nullptr}, {"", "1", "false"}},
      {{"0", "0", "true"}, {"0", "0", "true"}},           {{nullptr, "", ""}, {"1", "", ""}},
      {{"yes", nullptr, "1"}, {"yes", "1", "1"}},
  };
  // A variable that is set but empty counts as defined: given "", absent, absent, the result is
  // "", "1", "false".
  for (const auto& c : cases) {
    EnvGuard g;
    for (int i = 0; i < 3; i++) g.set(names[i], c.given[i]);
    EXPECT_TRUE(morv::startup::prepare_web_engine_environment());
    // EXPECT_STREQ accepts a null pointer, so a variable left undefined fails the comparison
    // instead of crashing the test.
    for (int i = 0; i < 3; i++) EXPECT_STREQ(std::getenv(names[i]), c.want[i]) << names[i];
  }
}

TEST(DataDir, XdgDataHomeThenHomeThenPasswd) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::optional<std::string> passwd;
    std::string want;  // empty: the "app data dir" failure
  } cases[] = {
      {{{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, "/pw", "/x/data/id.test"},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}}, "/pw", "/home/u/.local/share/id.test"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/pw", "/home/u/.local/share/id.test"},
      {{{"HOME", "/home/u"}}, std::nullopt, "/home/u/.local/share/id.test"},
      {{{"HOME", ""}}, "/pw", "/pw/.local/share/id.test"},
      {{}, "/pw", "/pw/.local/share/id.test"},
      {{}, std::nullopt, ""},
      {{{"HOME", "not/absolute"}}, std::nullopt, ""},
      {{{"HOME", "not/absolute"}}, "/pw", "/pw/.local/share/id.test"},
  };
  // A relative or empty value is passed over like a missing one: HOME "not/absolute" with "/pw"
  // from passwd gives /pw/.local/share/id.test, and without a passwd entry an empty path and an
  // error.
  for (const auto& c : cases) {
    auto d = morv::startup::resolve_data_dir(fake_env(c.vars, c.passwd), "id.test");
    EXPECT_EQ(d.path.string(), c.want);
    if (c.want.empty()) {
      EXPECT_FALSE(d.error.empty());
    }
  }
}

TEST(DataDir, CreatedWithParentsAndAFileInTheWayIsIgnored) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  fs::path root = fs::temp_directory_path() / ("morv-startup-" + std::to_string(::getpid()));
  fs::remove_all(root);
  morv::startup::create_data_dir(root / "a" / "b" / "id.test");
  EXPECT_TRUE(fs::is_directory(root / "a" / "b" / "id.test"));
  EXPECT_TRUE(fs::is_empty(root / "a" / "b" / "id.test"));  // the hook creates no file
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // next call meets it.
  std::ofstream(root / "file") << "x";
  morv::startup::create_data_dir(root / "file");  // no throw, no change
  EXPECT_TRUE(fs::is_regular_file(root / "file"));
  fs::remove_all(root);
}
