/*
 * Checks how the store ties a vault to its device. The machine identity file is reduced to a
 * fingerprint, effective_pepper combines that with the device key file belonging to the vault, and
 * derive_device_bound_subkey builds on the pepper, so a missing key stops the whole chain.
 * is_machine_uncertain and vault_lifecycle_metadata answer from the files and need no password.
 * Each test works on its own TempDir and changes one file at a time to see which answer moves.
 */
#include <gtest/gtest.h>

#include "store/store_internal.h"
#include "store_test_support.h"
#include "vault/atomic_file.h"
#include "vault/device.h"
#include "vault/sealed.h"

namespace {

namespace store = vault::store;
namespace detail = vault::store::detail;
using store_test::read_text;
using store_test::TempDir;
using store_test::write_text;
using vault::StoreError;

const std::array<std::uint8_t, 20> kId{};

std::string hex(const vault::SecretArray<32>& a) { return vault::encoding::hex_encode(a.bytes); }

// These values pin the two labels, the HKDF order and the whitespace rule;
// they were computed by an independent implementation. If they change, every
// existing vault stops opening.
TEST(DeviceKeyChain, pepper_fingerprint_and_subkey_match_known_answers) {
  TempDir dir;
  // The fixture has to bring its device key along: with false as second argument effective_pepper
  // may not create one, and the chain would stop at WrongPassword.
  store_test::copy_fixture_vault("v2", dir.root() / "data");
  EXPECT_EQ(store::machine_fingerprint(), "3eb1bd439947eb762998e566ccc2e099c791118b2f40579cc4f7da2b5061b7f9");
  auto pepper = store::effective_pepper(dir.vault(), false);
  ASSERT_TRUE(pepper);
  EXPECT_EQ(hex(*pepper), "f5143e5f9b973c2962887d4afdcadbfaafb65ae0f483ed516dc40d65c3c3b517");
  std::vector<std::uint8_t> seed(64);
  // The input is the fixed run 0x00 to 0x3f, so the subkey depends on nothing but the fixture, the
  // machine identity and the label.
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i);
  auto root = store::derive_device_bound_subkey(dir.vault(), seed, detail::as_bytes(store::kRecoveryRootLabel));
  ASSERT_TRUE(root);
  EXPECT_EQ(hex(*root), "a95d589746acc53783f78955d939fd6c6de2761be0a9b9bc4b009d3bae9ab02c");
}

TEST(DeviceKeyChain, machine_identity_ignores_ascii_whitespace_only) {
  TempDir dir;
  const std::string digits = "0123456789abcdef0123456789abcdef";
  write_text(dir.machine_id(), digits);
  const std::string plain = store::machine_fingerprint();
  EXPECT_EQ(plain.size(), 64u);
  // Space, tab, carriage return, line feed and form feed are dropped even between the digits, so
  // both spellings reduce to the same 32 characters before hashing.
  for (std::string spaced : {digits + "\n", " " + digits.substr(0, 5) + "\t" + digits.substr(5) + "\r\n\f"}) {
    write_text(dir.machine_id(), spaced);
    EXPECT_EQ(store::machine_fingerprint(), plain);
  }
  write_text(dir.machine_id(), digits + "\v");  // vertical tab is part of the identity
  EXPECT_NE(store::machine_fingerprint(), plain);
  // An identity with nothing left after stripping gives an empty fingerprint, not the hash of an
  // empty string. A missing file gives the same, so callers have one value for "no identity".
  for (std::string_view empty : {"", " \n\t"}) {
    write_text(dir.machine_id(), empty);
    EXPECT_EQ(store::machine_fingerprint(), "");
  }
  store_test::fs::remove(dir.machine_id());
  EXPECT_EQ(store::machine_fingerprint(), "");
}

TEST(DeviceKeyChain, pepper_needs_the_device_key_and_creates_it_only_when_asked) {
  TempDir dir;
  store_test::fs::create_directories(dir.vault().parent_path());
  const auto key = store::device_key_path(dir.vault());
  // A missing key is reported as WrongPassword, the same status a mistyped password gets, and
  // asking with false leaves the disk as it was.
  EXPECT_EQ(store::effective_pepper(dir.vault(), false).error(), StoreError::WrongPassword);
  EXPECT_FALSE(store_test::fs::exists(key));
  auto made = store::effective_pepper(dir.vault(), true);
  ASSERT_TRUE(made);
  EXPECT_EQ(store_test::fs::file_size(key), 32u);
  EXPECT_EQ(store_test::mode_of(key), 0600u);
  const std::string key_bytes = read_text(key);
  auto again = store::effective_pepper(dir.vault(), true);
  ASSERT_TRUE(again);
  EXPECT_EQ(read_text(key), key_bytes);  // never rewritten
  EXPECT_EQ(hex(*again), hex(*made));
  // A device key of another length is used as it is.
  write_text(key, "seven b");
  // Seven bytes are accepted without a length check, but they lead to a different pepper, so a
  // vault sealed under the first key would no longer open.
  auto odd = store::effective_pepper(dir.vault(), false);
  ASSERT_TRUE(odd);
  EXPECT_NE(hex(*odd), hex(*made));
  // A key path that cannot be read is an io error, not a missing key.
  store_test::fs::remove(key);
  store_test::fs::create_directory(key);
  EXPECT_EQ(store::effective_pepper(dir.vault(), false).error(), StoreError::Io);
  EXPECT_EQ(store::effective_pepper(dir.vault(), true).error(), StoreError::Io);
}

TEST(MachineUncertain, answers_from_the_files_alone) {
  TempDir dir;
  const auto key = store::device_key_path(dir.vault());
  EXPECT_FALSE(store::is_machine_uncertain(dir.vault()));  // no vault
  write_text(dir.vault(), "garbage");
  EXPECT_FALSE(store::is_machine_uncertain(dir.vault()));  // unparsable

  // Sealing replaces the garbage file, records the current fingerprint and creates the device key,
  // which is the state the checks below depart from.
  ASSERT_TRUE(store::seal_new(std::vector<std::uint8_t>(64, 1), "pw", dir.vault(), kId));
  EXPECT_FALSE(store::is_machine_uncertain(dir.vault()));
  EXPECT_FALSE(vault::is_machine_uncertain(dir.vault()));
  const std::string mine = read_text(dir.machine_id());
  write_text(dir.machine_id(), "ffff");
  EXPECT_TRUE(store::is_machine_uncertain(dir.vault()));
  store_test::fs::remove(dir.machine_id());
  EXPECT_TRUE(store::is_machine_uncertain(dir.vault()));  // recorded "x" vs now ""
  write_text(dir.machine_id(), mine);
  EXPECT_FALSE(store::is_machine_uncertain(dir.vault()));
  // Other device key content is not looked at; a missing one is uncertain.
  write_text(key, "other");
  // False is no promise that the vault opens: this replaced key gives another pepper, and
  // store::open would answer WrongPassword.
  EXPECT_FALSE(store::is_machine_uncertain(dir.vault()));
  store_test::fs::remove(key);
  EXPECT_TRUE(store::is_machine_uncertain(dir.vault()));
}

TEST(MachineUncertain, an_empty_recorded_fingerprint_is_never_uncertain_while_the_key_exists) {
  TempDir dir;
  store_test::fs::remove(dir.machine_id());
  ASSERT_TRUE(store::seal_new(std::vector<std::uint8_t>(64, 1), "pw", dir.vault(), kId));
  write_text(dir.machine_id(), "0123456789abcdef0123456789abcdef");
  // The record holds "" because no identity existed at sealing, so there is nothing to compare
  // with today's fingerprint. Opening still fails, since the pepper now includes an identity that
  // was absent then.
  EXPECT_FALSE(store::is_machine_uncertain(dir.vault()));
  EXPECT_EQ(store::open("pw", dir.vault()).error(), StoreError::WrongPassword);
  store_test::fs::remove(store::device_key_path(dir.vault()));
  EXPECT_TRUE(store::is_machine_uncertain(dir.vault()));
}

TEST(MachineUncertain, a_legacy_vault_is_never_uncertain) {
  TempDir dir;
  store_test::copy_fixture_vault("v1", dir.root() / "data");
  write_text(dir.machine_id(), "something else");
  // A legacy vault is not bound to the device, so neither the changed identity nor the absent
  // device key counts. Adding a key afterwards makes no difference either.
  EXPECT_FALSE(store::is_machine_uncertain(dir.vault()));
  write_text(store::device_key_path(dir.vault()), "k");
  EXPECT_FALSE(store::is_machine_uncertain(dir.vault()));
}

TEST(LifecycleMetadata, reads_generation_and_version_as_stored) {
  TempDir dir;
  EXPECT_EQ(store::vault_lifecycle_metadata(dir.vault()).error(), StoreError::NoVault);
  // Salt, nonce and ciphertext stay empty on purpose of the format: the metadata reader accepts
  // them, although store::open would refuse such a record.
  auto base = [](std::string v, std::string gen) {
    return "{\"v\":" + v + ",\"salt\":\"\",\"nonce\":\"\",\"ct\":\"\",\"vault_generation\":" + gen + "}";
  };
  const std::string g64(64, 'a');
  struct Case {
    std::string text;
    bool ok;
    std::uint8_t version;
    bool has_generation;
  };
  // A generation must be 32 bytes, written as 64 hex digits. 62 digits give 31 bytes and 66 give
  // 33, both Corrupt; 63 digits and a "g" have the right length but do not decode. Null and an
  // absent member both mean no generation.
  const Case cases[] = {
      {base("7", "null"), true, 7, false},
      {base("2", "\"" + g64 + "\""), true, 2, true},
      {"{\"v\":0,\"salt\":\"\",\"nonce\":\"\",\"ct\":\"\"}", true, 0, false},
      {base("2", "\"" + g64.substr(0, 62) + "\""), false, 0, false},
      {base("2", "\"" + g64 + "00\""), false, 0, false},
      {base("2", "\"" + g64.substr(0, 63) + "g\""), false, 0, false},
      {"not json", false, 0, false},
  };
  for (const Case& c : cases) {
    write_text(dir.vault(), c.text);
    auto meta = store::vault_lifecycle_metadata(dir.vault());
    ASSERT_EQ(meta.has_value(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(meta.error(), StoreError::Corrupt) << c.text;
      continue;
    }
    // The version is returned unchanged, 7 as 7 and 0 as 0, whereas store::open reads a 3 as 2.
    EXPECT_EQ(meta->version, c.version);
    EXPECT_EQ(meta->generation.has_value(), c.has_generation);
    if (c.has_generation) {
      EXPECT_EQ((*meta->generation)[0], 0xaa);
    }
  }
  store_test::fs::remove(dir.vault());
  store_test::fs::create_directory(dir.vault());
  EXPECT_EQ(store::vault_lifecycle_metadata(dir.vault()).error(), StoreError::Io);
}

TEST(DeviceBoundSubkey, fails_with_the_pepper_status_and_never_creates_a_key) {
  TempDir dir;
  std::vector<std::uint8_t> ikm(64, 5);
  // The pepper is fetched without permission to create a key, so its error comes straight back and
  // no key file appears as a side effect.
  EXPECT_EQ(store::derive_device_bound_subkey(dir.vault(), ikm, {}).error(), StoreError::WrongPassword);
  EXPECT_FALSE(store_test::fs::exists(store::device_key_path(dir.vault())));
}

}  // namespace
