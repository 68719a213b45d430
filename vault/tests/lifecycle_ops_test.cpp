// The vault's life on this device: generate, import, unlock with the
// accounts-file repair, password change and removal, on real files.
#include "vault/lifecycle.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "store/store_internal.h"
#include "store_test_support.h"
#include "vault/accounts.h"
#include "vault/accounts_ops.h"
#include "vault/atomic_file.h"
#include "vault/bip39.h"
#include "vault/evm.h"
#include "vault/keys.h"
#include "vault/sealed.h"

namespace {

namespace fs = std::filesystem;
using store_test::read_text;
using store_test::TempDir;
using store_test::write_text;
using vault::VaultError;
using Kind = vault::VaultErrorKind;

constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr std::string_view kKeyHex = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

std::string text_of(const VaultError& e) { return std::string(e.text()); }

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string account0_hex(const fs::path& p) {
  auto listed = vault::list_accounts(p);
  return listed ? listed->second.at(0).cosmos_id_hex : "";
}

void make_record(const fs::path& vault_path) {
  write_text(vault_path.parent_path() / "vault.streaming-recovery" / (std::string(64, '0') + ".bin"), "r");
}

TEST(Generate, gives_12_or_24_fresh_words_and_refuses_other_counts) {
  std::set<std::string> seen;
  for (unsigned words : {12u, 24u, 12u}) {
    auto phrase = vault::generate_mnemonic(words);
    ASSERT_TRUE(phrase);
    const std::string text(phrase->view());
    std::istringstream in(text);
    std::string w;
    unsigned n = 0;
    while (in >> w) ++n;
    EXPECT_EQ(n, words);
    EXPECT_EQ(text.find("  "), std::string::npos);
    EXPECT_TRUE(vault::bip39::parse_phrase(text));
    EXPECT_TRUE(seen.insert(text).second);
  }
  for (std::uint64_t words : {0ull, 15ull, 18ull, 25ull, (1ull << 32) + 12})
    EXPECT_EQ(text_of(vault::generate_mnemonic(words).error()), "invalid recovery phrase") << words;
}

TEST(ImportMnemonic, accepts_any_white_space_and_every_standard_length) {
  const struct {
    std::string phrase;
    bool ok;
  } cases[] = {
      {std::string(kPhrase), true},
      {"  abandon  abandon abandon abandon abandon abandon abandon\tabandon abandon abandon abandon about\n", true},
      {std::string("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon ") +
           "abandon abandon abandon abandon abandon abandon agent",
       true},
      {"abandon abandon abandon abandon abandon Abandon abandon abandon abandon abandon abandon about", false},
      {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon", false},
      {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about", false},
      {"", false},
  };
  std::string single_spaced_id;
  for (const auto& c : cases) {
    TempDir dir;
    auto r = vault::import_mnemonic(c.phrase, "pw", dir.vault());
    EXPECT_EQ(bool(r), c.ok) << c.phrase;
    if (!c.ok) {
      EXPECT_EQ(text_of(r.error()), "invalid recovery phrase");
      EXPECT_FALSE(vault::exists(dir.vault()));
      continue;
    }
    auto listed = vault::list_accounts(dir.vault());
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->first, 0u);
    ASSERT_EQ(listed->second.size(), 1u);
    const auto& a = listed->second[0];
    EXPECT_EQ(a.index, 0u);
    EXPECT_EQ(a.label, "Account 1");
    EXPECT_FALSE(a.hidden);
    EXPECT_TRUE(a.eth_addr);
    if (single_spaced_id.empty()) {
      single_spaced_id = a.cosmos_id_hex;
    } else if (c.phrase.find("agent") == std::string::npos) {
      EXPECT_EQ(a.cosmos_id_hex, single_spaced_id);
    }
  }
}

TEST(ImportPrivateKey, accepts_64_hex_digits_in_either_case_and_nothing_else) {
  const struct {
    std::string key;
    bool ok;
  } cases[] = {
      {std::string(kKeyHex), true},
      {" 0X" + upper(kKeyHex) + "\n", true},
      {"0x" + std::string(kKeyHex), true},
      {std::string(kKeyHex.substr(1)), false},
      {std::string(kKeyHex) + "00", false},
      {std::string(64, '0'), false},
      {"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141", false},  // the group order
      {std::string(kKeyHex.substr(2)) + "zz", false},
      {"0x", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto r = vault::import_private_key(c.key, "pw", dir.vault());
    EXPECT_EQ(bool(r), c.ok) << c.key;
    if (!c.ok) {
      EXPECT_EQ(text_of(r.error()), "invalid recovery phrase") << c.key;
      continue;
    }
    auto listed = vault::list_accounts(dir.vault());
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->second.size(), 1u);
    EXPECT_EQ(listed->second[0].label, "Imported key");
    auto v = vault::unlock("pw", dir.vault());
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->is_private_key());
    EXPECT_EQ(vault::encoding::hex_encode({v->secret.data(), v->secret.size()}), kKeyHex);
  }
}

TEST(Import, refuses_an_existing_vault_before_anything_else) {
  TempDir dir;
  ASSERT_TRUE(vault::import_mnemonic(kPhrase, "pw", dir.vault()));
  const std::string sealed = read_text(dir.vault());
  make_record(dir.vault());
  EXPECT_EQ(text_of(vault::import_mnemonic("not a phrase", "x", dir.vault()).error()),
            "a vault already exists on this device");
  EXPECT_EQ(text_of(vault::import_private_key("zz", "x", dir.vault()).error()),
            "a vault already exists on this device");
  EXPECT_EQ(read_text(dir.vault()), sealed);

  // Without the vault file, the record blocks a new import and a removal.
  TempDir other;
  make_record(other.vault());
  EXPECT_EQ(vault::import_mnemonic(kPhrase, "pw", other.vault()).error().kind(), Kind::RecoveryOutstanding);
  EXPECT_EQ(text_of(vault::forget(dir.vault()).error()),
            "streaming recovery is still outstanding; this vault cannot be removed or replaced yet");
  EXPECT_TRUE(vault::exists(dir.vault()));
}

TEST(Import, keeps_a_safe_address_left_behind_by_an_earlier_vault) {
  TempDir dir;
  write_text(
      vault::store::accounts_path(dir.vault()),
      R"({"active":3,"accounts":[{"index":3,"label":"old","cosmos_id_hex":"00","eth_addr":null,"hidden":false}],)"
      R"("safe":{"cosmos":"morv1xyz","eth":null}})");
  ASSERT_TRUE(vault::import_mnemonic(kPhrase, "pw", dir.vault()));
  auto safe = vault::get_safe_address(dir.vault());
  ASSERT_TRUE(safe);
  EXPECT_EQ(safe->cosmos, "morv1xyz");
  auto listed = vault::list_accounts(dir.vault());
  ASSERT_EQ(listed->second.size(), 1u);
  EXPECT_EQ(listed->first, 0u);
}

class Unlock : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vault::import_mnemonic(kPhrase, "pw", dir.vault())); }
  fs::path accounts() const { return vault::store::accounts_path(dir.vault()); }
  TempDir dir;
};

TEST_F(Unlock, gives_the_wallet_with_the_files_active_index_generation_and_root_key) {
  ASSERT_TRUE(vault::set_active_account(dir.vault(), 0));
  auto v = vault::unlock("pw", dir.vault());
  ASSERT_TRUE(v);
  EXPECT_EQ(v->secret.size(), 64u);
  EXPECT_EQ(v->active_index, 0u);
  EXPECT_TRUE(v->vault_generation);
  EXPECT_TRUE(v->streaming_root_key);
  // The same secret gives the same root key on every unlock.
  auto again = vault::unlock("pw", dir.vault());
  EXPECT_EQ(std::vector<std::uint8_t>(v->streaming_root_key->bytes, v->streaming_root_key->bytes + 32),
            std::vector<std::uint8_t>(again->streaming_root_key->bytes, again->streaming_root_key->bytes + 32));
}

TEST_F(Unlock, with_a_wrong_password_changes_no_file) {
  write_text(accounts(), "not json");
  const std::string sealed = read_text(dir.vault());
  EXPECT_EQ(text_of(vault::unlock("Pw", dir.vault()).error()), "wrong password");
  EXPECT_EQ(read_text(accounts()), "not json");
  EXPECT_EQ(read_text(dir.vault()), sealed);
  EXPECT_FALSE(fs::exists(vault::store::accounts_quarantine_path(dir.vault())));
}

TEST_F(Unlock, repairs_the_accounts_file) {
  const std::string id0 = account0_hex(dir.vault());
  auto secret = vault::unlock("pw", dir.vault());
  ASSERT_TRUE(secret);
  const std::string eth1 = *vault::evm::eth_address_from_seed(secret->secret, 1);
  const std::string entry1 = R"({"index":1,"label":"one","cosmos_id_hex":"aa","eth_addr":null,"hidden":false})";
  const std::string entry2 = R"({"index":2,"label":"two","cosmos_id_hex":"bb","eth_addr":"0xE","hidden":true})";
  const struct {
    std::string name, before;
    std::uint32_t active;
    std::vector<std::uint32_t> indices;
  } cases[] = {
      {"not JSON", "{oops", 0, {0}},
      {"missing", "", 0, {0}},
      {"no account 0", R"({"active":2,"accounts":[)" + entry2 + "," + entry1 + R"(],"safe":null})", 2, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    fs::remove(vault::store::accounts_quarantine_path(dir.vault()));
    if (c.before.empty())
      fs::remove(accounts());
    else
      write_text(accounts(), c.before);
    auto v = vault::unlock("pw", dir.vault());
    ASSERT_TRUE(v) << c.name;
    auto listed = vault::list_accounts(dir.vault());
    ASSERT_TRUE(listed) << c.name;
    EXPECT_EQ(listed->first, c.active) << c.name;
    std::vector<std::uint32_t> indices;
    for (const auto& a : listed->second) indices.push_back(a.index);
    EXPECT_EQ(indices, c.indices) << c.name;
    EXPECT_EQ(listed->second[0].label, "Account 1");
    EXPECT_EQ(listed->second[0].cosmos_id_hex, id0);
    for (const auto& a : listed->second) EXPECT_TRUE(a.eth_addr) << c.name;
    if (c.indices.size() == 3) {
      EXPECT_EQ(listed->second[1].eth_addr, eth1);   // filled in
      EXPECT_EQ(listed->second[2].eth_addr, "0xE");  // kept
    }
    EXPECT_EQ(fs::exists(vault::store::accounts_quarantine_path(dir.vault())), c.name == "not JSON") << c.name;
  }
  // Nothing missing: the file is not rewritten, and its active account is
  // the unlocked wallet's.
  const std::string complete = read_text(accounts());
  write_text(accounts(), complete + " ");
  auto v = vault::unlock("pw", dir.vault());
  ASSERT_TRUE(v);
  EXPECT_EQ(v->active_index, 2u);
  EXPECT_EQ(read_text(accounts()), complete + " ");
}

TEST(UnlockLegacy, has_no_generation_until_a_password_change_reseals_it) {
  TempDir dir;
  store_test::copy_fixture_vault("v1", dir.root() / "data");
  auto v = vault::unlock("legacy pass", dir.vault());
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->vault_generation);
  EXPECT_FALSE(v->streaming_root_key);
  EXPECT_TRUE(v->is_private_key());

  EXPECT_EQ(text_of(vault::change_password("legacy Pass", "new", dir.vault()).error()), "wrong password");
  ASSERT_TRUE(vault::change_password("legacy pass", "new", dir.vault()));
  EXPECT_EQ(vault::store::parse_sealed(read_text(dir.vault()))->v, 2);
  auto v2 = vault::unlock("new", dir.vault());
  ASSERT_TRUE(v2);
  EXPECT_TRUE(v2->vault_generation);
  EXPECT_TRUE(v2->streaming_root_key);
  EXPECT_EQ(text_of(vault::unlock("legacy pass", dir.vault()).error()), "wrong password");
}

TEST(ChangePassword, keeps_the_file_with_a_wrong_old_password_and_the_generation_otherwise) {
  TempDir dir;
  ASSERT_TRUE(vault::import_mnemonic(kPhrase, "", dir.vault()));
  const std::string sealed = read_text(dir.vault());
  EXPECT_EQ(text_of(vault::change_password("x", "y", dir.vault()).error()), "wrong password");
  EXPECT_EQ(read_text(dir.vault()), sealed);
  ASSERT_TRUE(vault::change_password("", "same", dir.vault()));
  ASSERT_TRUE(vault::change_password("same", "same", dir.vault()));
  EXPECT_EQ(vault::store::parse_sealed(read_text(dir.vault()))->vault_generation,
            vault::store::parse_sealed(sealed)->vault_generation);
  EXPECT_TRUE(vault::unlock("same", dir.vault()));

  TempDir none;
  EXPECT_EQ(text_of(vault::change_password("a", "b", none.vault()).error()), "no vault on this device");
}

TEST(Forget, removes_every_vault_file_and_keeps_the_lock_file) {
  TempDir dir;
  ASSERT_TRUE(vault::forget(dir.vault()));  // nothing there yet
  ASSERT_TRUE(vault::import_mnemonic(kPhrase, "pw", dir.vault()));
  write_text(vault::store::accounts_quarantine_path(dir.vault()), "old");
  ASSERT_TRUE(vault::forget(dir.vault()));
  EXPECT_FALSE(vault::exists(dir.vault()));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.vault().parent_path())) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"vault.streaming-recovery.lock"});
  // The same phrase can be imported again afterwards.
  EXPECT_TRUE(vault::import_mnemonic(kPhrase, "other", dir.vault()));
}

// A sealed file that cannot be removed must not lose its device key or its
// accounts on the way: the vault stays whole and opens once the obstacle is gone.
TEST(Forget, a_sealed_file_that_cannot_be_removed_leaves_the_vault_whole) {
  TempDir dir;
  ASSERT_TRUE(vault::import_mnemonic(kPhrase, "pw", dir.vault()));
  const std::string accounts = read_text(vault::store::accounts_path(dir.vault()));
  int fd = ::open(dir.vault().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    ::close(fd);
    GTEST_SKIP() << "file attributes are not supported here";
  }
  const int immutable = flags | FS_IMMUTABLE_FL;
  if (::ioctl(fd, FS_IOC_SETFLAGS, &immutable) != 0) {
    ::close(fd);
    GTEST_SKIP() << "cannot mark a file immutable here";
  }
  auto r = vault::forget(dir.vault());
  ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
  ASSERT_FALSE(r);
  EXPECT_EQ(text_of(r.error()), "vault io error");
  EXPECT_TRUE(fs::exists(vault::store::device_key_path(dir.vault())));
  EXPECT_EQ(read_text(vault::store::accounts_path(dir.vault())), accounts);
  EXPECT_TRUE(vault::unlock("pw", dir.vault()));
  EXPECT_TRUE(vault::forget(dir.vault()));
}

TEST(Exists, is_true_for_any_kind_of_file) {
  TempDir dir;
  EXPECT_FALSE(vault::exists(dir.vault()));
  fs::create_directories(dir.vault());
  EXPECT_TRUE(vault::exists(dir.vault()));
  EXPECT_EQ(vault::import_mnemonic(kPhrase, "pw", dir.vault()).error().kind(), Kind::AlreadyExists);
}

}  // namespace
