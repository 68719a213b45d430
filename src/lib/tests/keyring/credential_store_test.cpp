// The credential commands against a real Secret Service: a keyring daemon
// started here on the private session bus this test runs under (CTest starts
// it with dbus-run-session), with its own home, unlocked with a password the
// test gives it, and stopped at the end. Every command runs in a fresh start
// of the program (credential_runner), so a value read back was kept by the
// store, not by the process.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kKey = "provider.relayToken";
constexpr std::string_view kToken = "relay-7f3a9c-token-for-the-credential-test";
// How long the keyring daemon may take to come up or go away.
constexpr gint64 kReadyLimitUs = 60 * G_USEC_PER_SEC;

struct Answer {
  bool ok = false;
  std::string payload;
};

std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> env = extra;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v(*e);
    bool replaced = false;
    for (const auto& x : extra)
      if (v.substr(0, x.find('=') + 1) == std::string_view(x).substr(0, x.find('=') + 1)) replaced = true;
    if (!replaced && !v.starts_with("DISPLAY=")) env.emplace_back(v);
  }
  return env;
}

// Spawns argv with `env`, its standard input from `input`; returns the pid
// and fills `out` with what it printed when `out` is given (waiting for it).
pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& env, std::string_view input,
            std::string* out, int* status) {
  int in[2], o[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(o, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  if (out != nullptr) posix_spawn_file_actions_adddup2(&fa, o[1], 1);
  std::vector<char*> a, e;
  for (auto& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  std::vector<std::string> env_copy = env;
  for (auto& s : env_copy) e.push_back(s.data());
  e.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, a[0], &fa, nullptr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(o[1]);
  if (rc != 0) pid = -1;
  if (pid > 0 && !input.empty()) (void)!::write(in[1], input.data(), input.size());
  ::close(in[1]);
  if (out != nullptr && pid > 0) {
    char buf[4096];
    for (ssize_t n; (n = ::read(o[0], buf, sizeof buf)) > 0;) out->append(buf, static_cast<std::size_t>(n));
    ::waitpid(pid, status, 0);
  }
  ::close(o[0]);
  return pid;
}

bool name_has_owner(GDBusConnection* bus, const char* name) {
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (r == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(r, "(b)", &owned);
  g_variant_unref(r);
  return owned;
}

class CredentialStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    std::string tmpl = (fs::temp_directory_path() / "morv-keyring-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "home/.local/share");
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    data_ = root_ / "data";
    fs::create_directories(data_);
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus_, nullptr);
    start_keyring();
  }
  void TearDown() override {
    stop_keyring();
    if (bus_ != nullptr) g_object_unref(bus_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  std::vector<std::string> keyring_env() const {
    return environment_with({"HOME=" + (root_ / "home").string(),
                             "XDG_DATA_HOME=" + (root_ / "home/.local/share").string(),
                             "XDG_RUNTIME_DIR=" + (root_ / "run").string()});
  }

  // The daemon reads the keyring password on standard input and unlocks (or
  // first creates) the login collection with it.
  void start_keyring() {
    keyring_ = spawn({"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                     keyring_env(), "keyring password", nullptr, nullptr);
    ASSERT_GT(keyring_, 0) << "cannot start gnome-keyring-daemon";
    // Ready when it owns the service name (a readiness wait, bounded only to
    // end a start that is truly stuck).
    const gint64 give_up = g_get_monotonic_time() + kReadyLimitUs;
    while (!name_has_owner(bus_, "org.freedesktop.secrets") && g_get_monotonic_time() < give_up) g_usleep(10'000);
    ASSERT_TRUE(name_has_owner(bus_, "org.freedesktop.secrets")) << "the keyring daemon never came up";
  }
  void stop_keyring() {
    if (keyring_ <= 0) return;
    ::kill(keyring_, SIGTERM);
    int status = 0;
    ::waitpid(keyring_, &status, 0);
    keyring_ = -1;
    const gint64 give_up = g_get_monotonic_time() + kReadyLimitUs;
    while (name_has_owner(bus_, "org.freedesktop.secrets") && g_get_monotonic_time() < give_up) g_usleep(10'000);
  }

  // One start of the program running one command.
  Answer program(const std::string& command, const std::string& args, std::vector<std::string> env_extra = {}) {
    std::string out;
    int status = -1;
    env_extra.push_back("HOME=" + (root_ / "home").string());
    spawn({MORV_CREDENTIAL_RUNNER, data_.string(), command}, environment_with(env_extra), args, &out, &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << ": " << out;
    if (out.starts_with("ok ")) return {true, out.substr(3)};
    if (out.starts_with("error ")) return {false, out.substr(6)};
    ADD_FAILURE() << "unexpected output: " << out;
    return {};
  }
  Answer set(std::string_view value, std::vector<std::string> env = {}) {
    return program("credential_set",
                   R"({"key":")" + std::string(kKey) + R"(","value":")" + std::string(value) + R"("})", env);
  }
  Answer get(std::vector<std::string> env = {}) {
    return program("credential_get", R"({"key":")" + std::string(kKey) + R"("})", env);
  }

  // Every file under `dir` that holds `needle`.
  static std::vector<std::string> files_holding(const fs::path& dir, std::string_view needle) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      const std::string text{std::istreambuf_iterator<char>(in), {}};
      if (text.find(needle) != std::string::npos) found.push_back(e.path().string());
    }
    return found;
  }

  fs::path root_, data_;
  GDBusConnection* bus_ = nullptr;
  pid_t keyring_ = -1;
};

TEST_F(CredentialStore, a_token_set_is_read_after_a_restart_of_the_program_and_the_store_and_is_then_removed) {
  EXPECT_EQ(get().payload, "null");
  ASSERT_TRUE(set(kToken).ok);

  Answer first = get();
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.payload, "\"" + std::string(kToken) + "\"");

  // The store itself restarts: the value was written to its keyring, not held.
  stop_keyring();
  start_keyring();
  EXPECT_EQ(get().payload, "\"" + std::string(kToken) + "\"");

  // Replacing keeps one value.
  ASSERT_TRUE(set("second-token").ok);
  EXPECT_EQ(get().payload, "\"second-token\"");

  // The empty value removes it.
  ASSERT_TRUE(set("").ok);
  Answer gone = get();
  EXPECT_TRUE(gone.ok);
  EXPECT_EQ(gone.payload, "null");
  EXPECT_TRUE(set("").ok) << "removing what is not there is fine";

  EXPECT_TRUE(files_holding(data_, kToken).empty());
  EXPECT_TRUE(files_holding(data_, "second-token").empty());
  // The keyring keeps it encrypted: not in the clear in any of its files either.
  ASSERT_TRUE(set(kToken).ok);
  EXPECT_TRUE(files_holding(root_ / "home", kToken).empty());
}

TEST_F(CredentialStore, without_a_reachable_service_both_commands_say_so_and_nothing_is_kept) {
  const std::vector<std::string> no_bus = {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root_ / "no-bus").string()};
  Answer w = set(kToken, no_bus);
  EXPECT_FALSE(w.ok);
  EXPECT_EQ(w.payload, "no credential store is running (Secret Service)");
  Answer r = get(no_bus);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.payload, "no credential store is running (Secret Service)");
  EXPECT_TRUE(files_holding(data_, kToken).empty());
  // The running store was not written through some other road.
  EXPECT_EQ(get().payload, "null");
}

TEST_F(CredentialStore, only_known_keys_are_served_and_error_texts_never_carry_the_value) {
  Answer other = program("credential_get", R"({"key":"wallet.password"})");
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.payload, "unknown credential `wallet.password`");
  Answer nul = program("credential_set", R"({"key":"provider.relayToken","value":"abc\u0000relay-secret-part"})");
  EXPECT_FALSE(nul.ok);
  EXPECT_EQ(nul.payload.find("relay-secret-part"), std::string::npos) << nul.payload;
  Answer missing = program("credential_set", R"({"key":"provider.relayToken"})");
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.payload.find("missing required key value"), std::string::npos) << missing.payload;
}

// The relay token leaves no freed heap block behind, through the store and
// back (the secret-residue runner and its free() probe, on this bus).
TEST_F(CredentialStore, no_freed_heap_block_holds_the_relay_token_after_it_is_set_and_read) {
  std::string out;
  int status = -1;
  spawn({MORV_RESIDUE_RUNNER, "credential_set and credential_get"},
        environment_with({std::string("LD_PRELOAD=") + MORV_FREE_PROBE, "HOME=" + (root_ / "home").string()}), "", &out,
        &status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_TRUE(out.ends_with("\nblocks 0\n") || out == "blocks 0\n") << out;
}

}  // namespace
