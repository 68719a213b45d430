// Account and safe-address operations on a real vault's accounts file.
#include <gtest/gtest.h>

#include "store/store_internal.h"
#include "store_test_support.h"
#include "vault/accounts.h"
#include "vault/accounts_ops.h"
#include "vault/atomic_file.h"
#include "vault/keys.h"
#include "vault/lifecycle.h"

namespace {

namespace fs = std::filesystem;
using store_test::read_text;
using store_test::TempDir;
using store_test::write_text;

constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

std::string text_of(const vault::VaultError& e) { return std::string(e.text()); }

class Accounts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vault::import_mnemonic(kPhrase, "pw", dir.vault()));
    auto v = vault::unlock("pw", dir.vault());
    ASSERT_TRUE(v);
    wallet = std::move(*v);
  }
  std::vector<vault::AccountMeta> list() { return vault::list_accounts(dir.vault())->second; }
  std::uint32_t active() { return vault::list_accounts(dir.vault())->first; }
  fs::path file() const { return vault::store::accounts_path(dir.vault()); }

  TempDir dir;
  vault::Vault wallet;
};

TEST_F(Accounts, add_takes_the_next_index_and_a_default_label) {
  auto one = wallet.add_account(dir.vault(), "  Savings \n");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->index, 1u);
  EXPECT_EQ(one->label, "Savings");
  EXPECT_FALSE(one->hidden);
  EXPECT_EQ(one->cosmos_id_hex, vault::encoding::hex_encode(*vault::account_id_bytes_from_seed(wallet.secret, 1)));
  auto two = wallet.add_account(dir.vault(), "");
  ASSERT_TRUE(two);
  ASSERT_TRUE(vault::set_account_hidden(dir.vault(), 2, true));
  auto three = wallet.add_account(dir.vault(), " \t ");
  ASSERT_TRUE(three);
  EXPECT_EQ(three->index, 3u);
  EXPECT_EQ(three->label, "Account 4");
  EXPECT_EQ(two->label, "Account 3");
  EXPECT_EQ(active(), 0u);
  EXPECT_EQ(list().size(), 4u);
  // A rename keeps the text as given.
  ASSERT_TRUE(vault::set_account_label(dir.vault(), 1, "  Savings "));
  EXPECT_EQ(list()[1].label, "  Savings ");
  EXPECT_EQ(text_of(vault::set_account_label(dir.vault(), 9, "x").error()), "account not found");
}

TEST_F(Accounts, add_without_a_usable_file_starts_a_new_one_at_index_0) {
  for (std::string_view before : {"", "{not json", R"({"active":0,"accounts":[],"safe":null})"}) {
    if (before.empty())
      fs::remove(file());
    else
      write_text(file(), before);
    wallet.active_index = 5;
    auto added = wallet.add_account(dir.vault(), "x");
    ASSERT_TRUE(added) << before;
    EXPECT_EQ(added->index, 0u);
    EXPECT_EQ(list().size(), 1u);
    EXPECT_EQ(active(), 5u);
  }
}

TEST(AccountsKeyVault, add_is_refused_without_touching_the_file) {
  TempDir dir;
  ASSERT_TRUE(
      vault::import_private_key("4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318", "pw", dir.vault()));
  auto v = vault::unlock("pw", dir.vault());
  ASSERT_TRUE(v);
  const std::string before = read_text(vault::store::accounts_path(dir.vault()));
  EXPECT_EQ(text_of(v->add_account(dir.vault(), "more").error()),
            "this vault holds a single imported private key, which has no further accounts to derive");
  EXPECT_EQ(read_text(vault::store::accounts_path(dir.vault())), before);
}

TEST_F(Accounts, hiding_keeps_the_active_and_one_visible_account) {
  ASSERT_TRUE(wallet.add_account(dir.vault(), "a"));
  ASSERT_TRUE(wallet.add_account(dir.vault(), "b"));
  const struct {
    std::string step;
    std::uint32_t index;
    bool hidden;
    bool ok;
  } steps[] = {
      {"hide the active account", 0, true, false},
      {"hide another", 1, true, true},
      {"hide an already hidden one", 1, true, true},
      {"hide the last other", 2, true, true},
      {"unhide", 2, false, true},
      {"unknown index", 7, false, false},
  };
  for (const auto& s : steps) {
    auto r = vault::set_account_hidden(dir.vault(), s.index, s.hidden);
    EXPECT_EQ(bool(r), s.ok) << s.step;
    if (!r) {
      EXPECT_EQ(text_of(r.error()), "account not found") << s.step;
    }
  }
  // Select the hidden 1: with 0 and 2 visible, hiding 2 leaves 0; hiding 0 then is the last visible.
  ASSERT_TRUE(vault::set_active_account(dir.vault(), 1));
  EXPECT_EQ(active(), 1u);
  EXPECT_TRUE(list()[1].hidden);
  ASSERT_TRUE(vault::set_account_hidden(dir.vault(), 2, true));
  EXPECT_EQ(text_of(vault::set_account_hidden(dir.vault(), 0, true).error()), "account not found");
  EXPECT_EQ(text_of(vault::set_active_account(dir.vault(), 7).error()), "account not found");
}

TEST_F(Accounts, writers_answer_account_not_found_without_a_file) {
  fs::remove(file());
  EXPECT_EQ(vault::set_active_account(dir.vault(), 0).error().kind(), vault::VaultErrorKind::AccountNotFound);
  EXPECT_EQ(vault::set_account_label(dir.vault(), 0, "x").error().kind(), vault::VaultErrorKind::AccountNotFound);
  EXPECT_EQ(vault::set_account_hidden(dir.vault(), 0, false).error().kind(), vault::VaultErrorKind::AccountNotFound);
}

TEST_F(Accounts, view_address_reads_the_plain_files_under_any_prefix) {
  ASSERT_TRUE(wallet.add_account(dir.vault(), "a"));
  ASSERT_TRUE(vault::set_active_account(dir.vault(), 1));
  EXPECT_EQ(*vault::view_address(dir.vault(), "morv"), *wallet.address_at(1, "morv"));
  EXPECT_EQ(*vault::view_address(dir.vault(), "cosmos"), *wallet.address_at(1, "cosmos"));
  EXPECT_EQ(text_of(vault::view_address(dir.vault(), "Morv").error()), "address encoding failed");
  // Without the accounts file, account 0 of the sealed file.
  fs::remove(file());
  EXPECT_EQ(*vault::view_address(dir.vault(), "morv"), *wallet.address_at(0, "morv"));
  TempDir none;
  EXPECT_EQ(text_of(vault::view_address(none.vault(), "morv").error()), "address encoding failed");
}

TEST_F(Accounts, safe_address_is_checked_normalised_and_kept_apart_from_own_accounts) {
  const std::string own_cosmos = *wallet.address_at(0, "morv");
  const std::string own_eth = *list()[0].eth_addr;
  const auto other_id = std::vector<std::uint8_t>(20, 7);
  const std::string other_cosmos = *vault::address_from_id_bytes(other_id, "osmo");
  const std::string long_cosmos = *vault::address_from_id_bytes(std::vector<std::uint8_t>(32, 7), "osmo");
  const std::string eth_hex = "00112233445566778899aabbccddeeff00112233";
  std::string eth_upper = "0X" + eth_hex;
  for (char& c : eth_upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  using O = std::optional<std::string>;
  const struct {
    std::string name, password;
    O cosmos, eth;
    std::string error;  // "" = stored
    O stored_cosmos, stored_eth;
  } cases[] = {
      {"wrong password", "Pw", other_cosmos, O(), "wrong password", O(), O()},
      {"other chain, trimmed", "pw", " " + other_cosmos + "\n", O(), "", other_cosmos, O()},
      {"upper-case eth", "pw", O(), eth_upper, "", O(), "0x" + eth_hex},
      {"own cosmos in capitals", "pw", upper(own_cosmos), O(), "the safe address must not be one of your own accounts",
       O(), O()},
      {"own eth in lower case", "pw", O(), lower(own_eth), "the safe address must not be one of your own accounts", O(),
       O()},
      {"32-byte id", "pw", long_cosmos, O(), "address encoding failed", O(), O()},
      {"not bech32", "pw", "morv1qqq", O(), "address encoding failed", O(), O()},
      {"39 digits", "pw", O(), "0x" + eth_hex.substr(1), "address encoding failed", O(), O()},
      {"41 digits", "pw", O(), "0x" + eth_hex + "0", "address encoding failed", O(), O()},
      {"letter beyond f", "pw", O(), "0x" + eth_hex.substr(1) + "g", "address encoding failed", O(), O()},
      {"both", "pw", other_cosmos, "0x" + eth_hex, "", other_cosmos, "0x" + eth_hex},
      {"blank clears", "pw", "  ", "", "", O(), O()},
  };
  for (const auto& c : cases) {
    const auto before = vault::get_safe_address(dir.vault());
    auto r = vault::set_safe_address(c.password, dir.vault(), c.cosmos, c.eth);
    if (!c.error.empty()) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(text_of(r.error()), c.error) << c.name;
      EXPECT_EQ(vault::get_safe_address(dir.vault()), before) << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << text_of(r.error());
    auto safe = vault::get_safe_address(dir.vault());
    ASSERT_TRUE(safe) << c.name;
    EXPECT_EQ(safe->cosmos, c.stored_cosmos) << c.name;
    EXPECT_EQ(safe->eth, c.stored_eth) << c.name;
  }
  TempDir none;
  EXPECT_EQ(text_of(vault::set_safe_address("pw", none.vault(), other_cosmos, O()).error()), "no vault on this device");
}

}  // namespace
