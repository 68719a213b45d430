// Separate processes on one data directory: two running instances of the
// program, and a whole session whose outputs and files are searched for
// secrets. Children are forked before any dispatcher exists in the parent and
// are waited for with a time limit.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "support/processes.h"
#include "vault/bip39.h"
#include "vault_commands_harness.h"

namespace vault_commands_test {
namespace {

using namespace std::chrono_literals;

using morv::test::spawn;
using morv::test::StartLine;
using morv::test::wait_for;

// Each round races a password change against an unlock with the old password, then checks from a
// fresh instance that only the new password works and both accounts survive. The unlock may win or
// lose, but a damaged file or any other error fails the test.
TEST(VaultInstances, a_password_change_and_an_unlock_in_two_processes_keep_both_files_whole) {
  TempRoot root;
  {
    Instance setup(root.data());
    ASSERT_EQ(setup.value("vault_import", {{"mnemonic", kPhrase}, {"password", "pw-0"}}), nullptr);
    ASSERT_EQ(setup.value("vault_unlock", {{"password", "pw-0"}}), nullptr);
    ASSERT_EQ(setup.value("account_add", {{"label", "second"}})["index"], 1);
    // Leave an eth address missing, so every unlock also rewrites the accounts file.
    std::string text = read_text(root.data() / "vault.accounts.json");
    // Finds the last account's address. The search text is 12 characters long, so at + 12 is where
    // the value starts and the next quote ends it: a 42-character address gives a replaced length
    // of 12 + 42 + 1 = 55. The file must have no space after the colon, or nothing is found and
    // replace throws.
    const auto at = text.rfind("\"eth_addr\":\"");
    text.replace(at, text.find('"', at + 12) + 1 - at, "\"eth_addr\":null");
    write_text(root.data() / "vault.accounts.json", text);
  }
  int changed_first = 0, unlocked_first = 0;
  // Each round starts from the password the last one set: round 0 goes from pw-0 to pw-1, round 3
  // from pw-3 to pw-4. A failed change therefore upsets the later rounds too.
  for (int round = 0; round < 4; ++round) {
    const std::string before = "pw-" + std::to_string(round);
    const std::string after = "pw-" + std::to_string(round + 1);
    StartLine start;
    const pid_t changer = spawn([&] {
      // Waits before building its Instance, so that opening the data directory is part of the race
      // as well.
      start.wait();
      Instance w(root.data());
      Answer a = w.call("vault_change_password", {{"req", {{"old_password", before}, {"new_password", after}}}});
      return a.ok ? 0 : 10;
    });
    const pid_t unlocker = spawn([&] {
      start.wait();
      Instance w(root.data());
      Answer a = w.call("vault_unlock", {{"password", before}});
      // Exit status 1 is the one refusal allowed, when the change came first. 11 is any other
      // unlock error and 12 an unlocked wallet that gives no address.
      if (!a.ok) return a.payload == "wrong password" ? 1 : 11;
      // An unlocked wallet is the whole vault: it derives the stored accounts.
      return w.value("account_address", {{"prefix", "morv"}}).is_string() ? 0 : 12;
    });
    start.go(2);
    EXPECT_EQ(wait_for(changer), 0) << round;
    const int unlock = wait_for(unlocker);
    // Either the unlock came first (old password) or after the change (refused).
    EXPECT_TRUE(unlock == 0 || unlock == 1) << round << ": " << unlock;
    (unlock == 0 ? unlocked_first : changed_first)++;

    // Built only after both children have ended, so it sees what they left on disk.
    Instance check(root.data());
    EXPECT_EQ(check.error("vault_unlock", {{"password", before}}), "wrong password") << round;
    EXPECT_EQ(check.value("vault_unlock", {{"password", after}}), nullptr) << round;
    const Json list = check.value("accounts_list");
    ASSERT_EQ(list.size(), 2u) << list;
    EXPECT_EQ(list[1]["label"], "second");
    // Holds in either order: if the racing unlock was refused, the unlock by this instance has
    // filled in the missing address.
    EXPECT_TRUE(list[1]["eth_address"].is_string());
    // Break the address again for the next round's unlock repair.
    std::string text = read_text(root.data() / "vault.accounts.json");
    const auto at = text.rfind("\"eth_addr\":\"");
    text.replace(at, text.find('"', at + 12) + 1 - at, "\"eth_addr\":null");
    write_text(root.data() / "vault.accounts.json", text);
  }
  // Any split between the two orders passes; the test doesn't need both to occur.
  EXPECT_EQ(changed_first + unlocked_first, 4);
  EXPECT_FALSE(fs::exists(root.data() / "vault.json.tmp"));
}

// Both processes rewrite the same accounts file but change different fields. If one wrote back a
// stale copy, it would undo the other's change, and the final values below would show it. Neither
// child unlocks the vault, so these commands must work while it is locked.
TEST(VaultInstances, account_changes_from_two_processes_are_never_lost) {
  TempRoot root;
  {
    Instance setup(root.data());
    ASSERT_EQ(setup.value("vault_import", {{"mnemonic", kPhrase}, {"password", "pw"}}), nullptr);
    ASSERT_EQ(setup.value("vault_unlock", {{"password", "pw"}}), nullptr);
    ASSERT_EQ(setup.value("account_add", {{"label", ""}})["index"], 1);
    ASSERT_EQ(setup.value("account_add", {{"label", ""}})["index"], 2);
  }
  constexpr int kSteps = 40;
  StartLine start;
  // A failing step i exits with 10 + i, which names the step and can't be mistaken for success.
  const pid_t labeller = spawn([&] {
    start.wait();
    Instance w(root.data());
    for (int i = 0; i < kSteps; ++i)
      if (!w.call("account_set_label", {{"index", 1}, {"label", "label-" + std::to_string(i)}}).ok) return 10 + i;
    return 0;
  });
  const pid_t selector = spawn([&] {
    start.wait();
    Instance w(root.data());
    for (int i = 0; i < kSteps; ++i) {
      // Alternates between accounts 1 and 0, starting with 1. Failures here exit with 10 to 49 and
      // those of the retire call with 60 to 99, so the status tells both the call and the step.
      if (!w.call("account_select", {{"index", (i + 1) % 2}}).ok) return 10 + i;
      if (!w.call("account_retire", {{"index", 2}, {"hidden", i % 2 == 0}}).ok) return 60 + i;
    }
    return 0;
  });
  start.go(2);
  EXPECT_EQ(wait_for(labeller), 0);
  EXPECT_EQ(wait_for(selector), 0);

  Instance check(root.data());
  const Json list = check.value("accounts_list");
  // The imported account 0 and the two added ones.
  ASSERT_EQ(list.size(), 3u) << list;
  EXPECT_EQ(list[1]["label"], "label-" + std::to_string(kSteps - 1));
  EXPECT_EQ(list[kSteps % 2]["active"], true) << list;  // the last select: index 40 % 2 = 0
  EXPECT_EQ(list[2]["hidden"], false);                  // the last retire: i = 39, unhide
  EXPECT_FALSE(fs::exists(root.data() / "vault.accounts.json.tmp"));
  EXPECT_FALSE(fs::exists(root.data() / "vault.accounts.json.bad"));
}

// An empty needle would be found in every text, so it counts as absent.
bool contains(const std::string& haystack, std::string_view needle) {
  return !needle.empty() && haystack.find(needle) != std::string::npos;
}

// A child runs a whole session, refused calls included, with its stdout and stderr sent to files.
// The parent then searches those files and everything in both data directories for each secret in
// several forms.
TEST(VaultInstances, no_password_phrase_or_key_reaches_the_outputs_or_the_plain_files) {
  TempRoot root;
  const fs::path phrase_vault = root.data();
  const fs::path key_vault = root.root() / "key-data";
  const std::string first_pw = "Tr0ub4dor&3-first-password";
  const std::string second_pw = "correct-horse-battery-second";
  const std::string wrong_pw = "wrong-password-never-shown";
  // The search is case-sensitive, so the upper-case spelling used in one import needs its own
  // entry.
  const std::string key_upper = [] {
    std::string s(kKeyHex);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }();
  const std::string bad_phrase = "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo";  // bad checksum

  // Carries the generated phrase to the parent outside stdout and stderr, which must stay free of
  // it.
  int phrase_pipe[2];
  ASSERT_EQ(::pipe(phrase_pipe), 0);
  const fs::path out_path = root.root() / "stdout.txt";
  const fs::path err_path = root.root() / "stderr.txt";
  const pid_t child = spawn([&] {
    ::close(phrase_pipe[0]);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Redirected after the fork, so the parent's own output is unaffected.
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) return 2;
    int failures = 0, step = 0;
    // Counts a mismatch and goes on, so one failure doesn't hide later ones. Only the step number
    // is written, as the answer itself could hold a secret.
    auto expect = [&](const Answer& a, bool ok) {
      ++step;
      if (a.ok == ok) return;
      ++failures;
      const std::string note = "unexpected answer at step " + std::to_string(step) + "\n";
      (void)!::write(2, note.data(), note.size());
    };
    {
      Instance w(phrase_vault);
      const Answer generated = w.call("vault_generate", {{"words", 24}});
      expect(generated, true);
      (void)!::write(phrase_pipe[1], generated.payload.data(), generated.payload.size());
      expect(w.call("vault_import", {{"mnemonic", bad_phrase}, {"password", first_pw}}), false);
      // A password of the wrong type: the call is refused while its arguments hold the real
      // phrase.
      expect(w.call("vault_import", {{"mnemonic", kPhrase}, {"password", 7}}), false);
      expect(w.call("vault_import", {{"mnemonic", kPhrase}, {"password", first_pw}}), true);
      expect(w.call("vault_import", {{"mnemonic", kPhrase}, {"password", first_pw}}), false);
      expect(w.call("vault_unlock", {{"password", wrong_pw}}), false);
      expect(w.call("vault_unlock", {{"password", first_pw}}), true);
      expect(w.call("account_add", {{"label", "two"}}), true);
      expect(w.call("account_select", {{"index", 1}}), true);
      expect(w.call("set_safe_address", {{"req", {{"password", wrong_pw}, {"eth", "0x" + std::string(40, '1')}}}}),
             false);
      expect(w.call("set_safe_address", {{"req", {{"password", first_pw}, {"eth", "0x" + std::string(40, '1')}}}}),
             true);
      expect(w.call("vault_change_password", {{"req", {{"old_password", first_pw}}}}), false);
      // Here the record is an array matched by field order: first_pw is old_password and second_pw
      // is new_password.
      expect(w.call("vault_change_password", {{"req", {first_pw, second_pw}}}), true);
      expect(w.call("vault_lock"), true);
      expect(w.call("vault_unlock", {{"password", second_pw}}), true);
      expect(w.call("streaming_requester_public_key"), true);
    }
    {
      Instance w(key_vault);
      // One byte too long, so the import is refused and the vault is still free for the next call.
      expect(w.call("vault_import_key", {{"privateKey", "0X" + key_upper + "00"}, {"password", first_pw}}), false);
      expect(w.call("vault_import_key", {{"privateKey", kKeyHex}, {"password", first_pw}}), true);
      expect(w.call("vault_unlock", {{"password", first_pw}}), true);
      expect(w.call("account_address", {{"prefix", "morv"}}), true);
      expect(w.call("vault_change_password", {{"req", {first_pw, second_pw}}}), true);
    }
    ::close(phrase_pipe[1]);
    (void)!::write(1, "session ended\n", 14);
    return failures;
  });
  ::close(phrase_pipe[1]);
  std::string generated;
  char buf[512];
  // Reading ends only once every write end is closed, which is why the parent closes its own copy
  // first.
  for (ssize_t n; (n = ::read(phrase_pipe[0], buf, sizeof buf)) > 0;)
    generated.append(buf, static_cast<std::size_t>(n));
  ::close(phrase_pipe[0]);
  ASSERT_EQ(wait_for(child), 0) << read_text(err_path);
  // The payload is JSON text; left unparsed, its quotes would become part of the search text and
  // hide a match.
  generated = Json::parse(generated).get<std::string>();
  ASSERT_EQ(std::count(generated.begin(), generated.end(), ' '), 23);

  auto seed = vault::bip39::seed_from_phrase(kPhrase, "");
  ASSERT_TRUE(seed);
  std::string raw_key;
  // Two hex digits make one byte, so "4c" becomes 76 and the 64 digits become 32 bytes.
  for (std::size_t i = 0; i < kKeyHex.size(); i += 2)
    raw_key.push_back(static_cast<char>(std::stoi(std::string(kKeyHex.substr(i, 2)), nullptr, 16)));
  // Short pieces, such as the first two generated words, also catch a phrase that leaked only in
  // part. The last two entries are the raw bytes of the key and the seed.
  const std::vector<std::string> secrets = {first_pw,
                                            second_pw,
                                            wrong_pw,
                                            std::string(kPhrase),
                                            "abandon abandon abandon",
                                            bad_phrase,
                                            "zoo zoo zoo",
                                            generated,
                                            generated.substr(0, generated.find(' ', generated.find(' ') + 1)),
                                            std::string(kKeyHex),
                                            key_upper,
                                            raw_key,
                                            std::string(reinterpret_cast<const char*>(seed->data()), 64)};

  std::vector<fs::path> searched = {out_path, err_path};
  for (const fs::path& dir : {phrase_vault, key_vault})
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) searched.push_back(e.path());
  EXPECT_GE(searched.size(), 8u);  // both vaults' files were written
  // Proves that the redirection worked and the session reached its end; an empty file would pass
  // the search without showing anything.
  EXPECT_EQ(read_text(out_path), "session ended\n");
  for (const fs::path& p : searched) {
    const std::string text = read_text(p);
    for (std::size_t i = 0; i < secrets.size(); ++i)
      EXPECT_FALSE(contains(text, secrets[i])) << p << " holds secret " << i;
  }
}

}  // namespace
}  // namespace vault_commands_test
