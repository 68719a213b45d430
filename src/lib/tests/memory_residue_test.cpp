// Secrets left in the process's memory: the vault commands run in a child
// process (residue/memory_runner.cpp) on its main thread, as in the window;
// between two commands this test reads every readable private mapping of
// the child (the stacks of all its threads, the heap, the libraries' data)
// through /proc/<pid>/mem and looks for the key that opens the vault file,
// the wallet secret (seed or private key) and the recovery phrase. The key
// is computed here, in this process, from what the child's files hold (salt,
// device key, machine identity) and the password; the child computes
// nothing of its own and wipes its copies of the texts it passes on.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "support/command_harness.h"
#include "support/memory_scan.h"
#include "vault/bip39.h"
#include "vault/device.h"
#include "vault/encoding.h"
#include "vault/lifecycle.h"
#include "vault/sealed.h"

extern char** environ;

namespace {

using morv::test::bytes_marker;
using morv::test::Marker;
using morv::test::TempRoot;
using morv::test::text_marker;
namespace fs = std::filesystem;

// The memory runner as a child with its standard input and output on pipes.
class Child {
 public:
  explicit Child(const fs::path& root) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string runner = MORV_MEMORY_RUNNER;
    std::string dir = root.string();
    char* argv[] = {runner.data(), dir.data(), nullptr};
    if (::posix_spawn(&pid_, runner.c_str(), &fa, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Child() {
    ::close(to_);  // the end of its input ends it
    ::close(from_);
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0) {
      pollfd none{-1, 0, 0};
      for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::poll(&none, 0, 100);
      if (::waitpid(pid_, &status, WNOHANG) == 0) ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  pid_t pid() const { return pid_; }

  // Sends one command and returns its answer line ("ok ..." or "error ...");
  // the child then waits for the next line, its memory still.
  std::string call(const std::string& name, const nlohmann::json& args) {
    const std::string line = name + " " + args.dump() + "\n";
    if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "<not sent>";
    std::string answer;
    char c;
    // A generous limit against a child that hangs; no answer is expected
    // anywhere near it.
    pollfd ready{from_, POLLIN, 0};
    while (::poll(&ready, 1, 120'000) == 1 && ::read(from_, &c, 1) == 1) {
      if (c == '\n') return answer;
      answer += c;
    }
    return "<no answer>";
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

// AES-256-GCM opening of a sealed record's ciphertext (tag at its end).
std::optional<std::vector<std::uint8_t>> open_sealed(const vault::store::Sealed& record, const std::uint8_t* key) {
  const auto nonce = vault::encoding::hex_decode(record.nonce);
  auto sealed = vault::encoding::hex_decode(record.ct);
  if (!nonce || !sealed || sealed->size() < 16) return std::nullopt;
  const std::size_t n = sealed->size() - 16;
  std::vector<std::uint8_t> plain(n + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0, last = 0;
  const bool ok = ctx != nullptr && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce->size()), nullptr) == 1 &&
                  EVP_DecryptInit_ex(ctx, nullptr, nullptr, key, nonce->data()) == 1 &&
                  EVP_DecryptUpdate(ctx, plain.data(), &len, sealed->data(), static_cast<int>(n)) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, sealed->data() + n) == 1 &&
                  EVP_DecryptFinal_ex(ctx, plain.data() + len, &last) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  plain.resize(static_cast<std::size_t>(len + last));
  return plain;
}

// The key the vault file at `vault_path` is sealed with under `password`,
// from its salt, the device key beside it and the machine identity; checked
// by opening the file with it to `secret`.
Marker sealing_key(const std::string& name, const fs::path& vault_path, std::string_view password,
                   const std::vector<std::uint8_t>& secret) {
  const auto record = vault::store::parse_sealed(morv::test::read_text(vault_path));
  if (!record) return {name + " (no sealed file)", {}};
  const auto salt = vault::encoding::hex_decode(record->salt);
  const auto pepper = vault::store::effective_pepper(vault_path, false);
  if (!salt || !pepper) return {name + " (no salt or pepper)", {}};
  const auto key = vault::store::derive_key_v2(password, *salt, *pepper);
  if (!key) return {name + " (not derived)", {}};
  if (open_sealed(*record, key->bytes) != secret) return {name + " (does not open the file)", {}};
  return bytes_marker(name, key->bytes, 32);
}

const std::string kPhrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";
const std::string kPassword = "pw-Q7xK2mZ9vL4nR8tB-long";
const std::string kNewPassword = "Hq3#vZ9p-other";
const std::string kKeyHex = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

TEST(MemoryResidue, no_stack_or_heap_keeps_the_vault_key_seed_or_phrase_after_a_vault_command) {
  TempRoot root;  // the machine identity of both processes
  const fs::path vault_path = root.data() / "vault.json";
  // The vault is made here, so that the child's first derivation is an
  // unlock, as in a wallet started over a vault it already has.
  ASSERT_TRUE(vault::import_mnemonic(kPhrase, kPassword, vault_path));
  const auto seed = vault::bip39::seed_from_phrase(kPhrase, "");
  ASSERT_TRUE(seed);
  std::vector<Marker> markers = {text_marker("phrase", kPhrase), bytes_marker("seed", seed->data(), seed->size()),
                                 text_marker("password", kPassword), text_marker("other password", kNewPassword)};
  markers.push_back(sealing_key("vault key", vault_path, kPassword, markers[1].bytes));

  Child child(root.root());
  ASSERT_GT(child.pid(), 0);
  const auto expect_clean = [&](const char* after) {
    for (const Marker& m : markers) ASSERT_FALSE(m.bytes.empty()) << m.name;
    const auto found = morv::test::scan_memory(child.pid(), markers);
    EXPECT_TRUE(found.empty()) << "after " << after << ": " << testing::PrintToString(found);
  };
  // The control: the wallet held while unlocked is found, so the scan sees
  // the memory where the secrets are.
  const auto expect_secret_only = [&](const char* after, std::string_view secret) {
    const auto found = morv::test::scan_memory(child.pid(), markers);
    EXPECT_TRUE(morv::test::found_marker(found, secret)) << "after " << after << ": " << testing::PrintToString(found);
    for (const std::string& f : found) EXPECT_TRUE(f.starts_with(secret)) << "after " << after << ": " << f;
  };
  // An unlock holds only the wallet's secret, and the lock that follows
  // leaves nothing.
  const auto unlock_then_lock = [&](const std::string& password, std::string_view secret, const std::string& what) {
    ASSERT_EQ(child.call("vault_unlock", {{"password", password}}), "ok null") << what;
    expect_secret_only(("vault_unlock " + what).c_str(), secret);
    ASSERT_EQ(child.call("vault_lock", nlohmann::json::object()), "ok null") << what;
    expect_clean(("vault_lock " + what).c_str());
  };

  unlock_then_lock(kPassword, "seed", "of the vault made before");

  ASSERT_EQ(child.call("set_safe_address", {{"req", {{"password", kPassword}, {"eth", "0x" + std::string(40, '1')}}}}),
            "ok null");
  expect_clean("set_safe_address");

  ASSERT_EQ(
      child.call("vault_change_password", {{"req", {{"old_password", kPassword}, {"new_password", kNewPassword}}}}),
      "ok null");
  markers.push_back(sealing_key("new vault key", vault_path, kNewPassword, markers[1].bytes));
  expect_clean("vault_change_password");
  unlock_then_lock(kNewPassword, "seed", "under the new password");

  // A wallet made from a new phrase, and one imported from a private key.
  ASSERT_EQ(child.call("vault_delete", nlohmann::json::object()), "ok null");
  const std::string generated = child.call("vault_generate", {{"words", 12}});
  ASSERT_TRUE(generated.starts_with("ok \"")) << generated;
  const std::string new_phrase = nlohmann::json::parse(generated.substr(3)).get<std::string>();
  const auto new_seed = vault::bip39::seed_from_phrase(new_phrase, "");
  ASSERT_TRUE(new_seed);
  markers.push_back(text_marker("new phrase", new_phrase));
  markers.push_back(bytes_marker("new seed", new_seed->data(), new_seed->size()));
  expect_clean("vault_generate");
  ASSERT_EQ(child.call("vault_import", {{"mnemonic", new_phrase}, {"password", kPassword}}), "ok null");
  markers.push_back(sealing_key("vault key of the new phrase", vault_path, kPassword, markers.back().bytes));
  expect_clean("vault_import");
  unlock_then_lock(kPassword, "new seed", "of the new phrase");

  ASSERT_EQ(child.call("vault_delete", nlohmann::json::object()), "ok null");
  std::uint8_t key[32];
  ASSERT_TRUE(vault::encoding::hex_decode_into(kKeyHex, key));
  const std::vector<std::uint8_t> key_bytes(key, key + sizeof key);
  markers.push_back(bytes_marker("private key", key, sizeof key));
  markers.push_back(text_marker("key text", kKeyHex));
  ASSERT_EQ(child.call("vault_import_key", {{"privateKey", kKeyHex}, {"password", kPassword}}), "ok null");
  markers.push_back(sealing_key("vault key of the private key", vault_path, kPassword, key_bytes));
  expect_clean("vault_import_key");
  unlock_then_lock(kPassword, "private key", "of the private key");
}

}  // namespace
