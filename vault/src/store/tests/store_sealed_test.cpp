/*
 * Tests the sealed vault file from writing to opening. seal_new and reseal turn a secret and a
 * password into a JSON record bound to the machine identity and device key, and store::open
 * reverses this or reports why it cannot. Damage to the structure is Corrupt, while a failed
 * decryption is WrongPassword whether the password, the device or the ciphertext is to blame.
 * Fixtures pin the format, altered files probe the reader, and the last tests watch the wiping of
 * secrets and the repair of file modes.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <vector>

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

constexpr std::string_view kFixturePassword = "correct horse battery";

// Gives a recognisable run of bytes: start 200 with 32 bytes yields 200 to 231. The cast wraps
// past 255 to 0, so any start and length work.
std::vector<std::uint8_t> counting_bytes(std::size_t n, std::uint8_t start = 0) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(start + i);
  return v;
}

// The bytes run from 0xc0 to 0xd3, so a shifted, reversed or cut address would show in the hex
// text of the file.
const std::array<std::uint8_t, 20> kAccount0 = [] {
  std::array<std::uint8_t, 20> a{};
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(0xc0 + i);
  return a;
}();

// Copies the secret into an ordinary vector so that it can be compared. The copy is not wiped,
// which is acceptable only for test data.
std::vector<std::uint8_t> secret_of(const vault::SecretBytes& s) { return {s.data(), s.data() + s.size()}; }

// Returns 255 when the open succeeds. That is none of the StoreError codes, so an unexpected
// success fails the comparison instead of passing as some error.
StoreError open_error(std::string_view password, const store_test::fs::path& p) {
  auto r = store::open(password, p);
  return r ? static_cast<StoreError>(255) : r.error();
}

// --- Files written elsewhere (independent implementation) ------------------

TEST(SealedFixture, version_2_fixture_opens_with_its_password_device_key_and_machine) {
  TempDir dir;
  store_test::copy_fixture_vault("v2", dir.root() / "data");
  auto secret = store::open(kFixturePassword, dir.vault());
  ASSERT_TRUE(secret) << vault::store_error_text(secret.error());
  EXPECT_EQ(secret_of(*secret), counting_bytes(64));
  // Only the case of the last letter differs from the fixture password.
  EXPECT_EQ(open_error("correct horse batterY", dir.vault()), StoreError::WrongPassword);
}

TEST(SealedFixture, legacy_fixture_opens_without_device_key_on_any_machine) {
  TempDir dir;
  store_test::copy_fixture_vault("v1", dir.root() / "data");
  // The legacy format takes no part of its key from the machine, so an arbitrary identity must not
  // matter. The last check adds that opening such a vault does not create a device key either.
  write_text(dir.machine_id(), "ffffffffffffffffffffffffffffffff\n");
  auto secret = store::open("legacy pass", dir.vault());
  ASSERT_TRUE(secret);
  EXPECT_EQ(secret_of(*secret), counting_bytes(32, 200));
  EXPECT_FALSE(store_test::fs::exists(store::device_key_path(dir.vault())));
}

// --- Round trips -------------------------------------------------------------

TEST(SealRoundTrip, seed_and_private_key_open_with_the_right_password_only) {
  for (std::size_t len : {64u, 32u}) {
    TempDir dir;
    auto secret = counting_bytes(len, 7);
    ASSERT_TRUE(store::seal_new(secret, "pässword", dir.vault(), kAccount0));
    auto opened = store::open("pässword", dir.vault());
    ASSERT_TRUE(opened);
    EXPECT_EQ(secret_of(*opened), secret);
    // The password counts byte for byte: no accent is folded, no trailing space trimmed and no
    // case ignored. An empty attempt gets the same answer as any other wrong one.
    for (std::string_view wrong : {"password", "pässword ", "", "PÄSSWORD"}) {
      auto r = store::open(wrong, dir.vault());
      ASSERT_FALSE(r);
      EXPECT_EQ(vault::store_error_text(r.error()), "wrong password");
    }
  }
}

TEST(SealRoundTrip, empty_password_is_a_password_like_any_other) {
  TempDir dir;
  auto secret = counting_bytes(32);
  ASSERT_TRUE(store::seal_new(secret, "", dir.vault(), kAccount0));
  EXPECT_TRUE(store::open("", dir.vault()));
  EXPECT_EQ(open_error(" ", dir.vault()), StoreError::WrongPassword);
}

TEST(SealRoundTrip, written_file_has_the_fixed_layout) {
  TempDir dir;
  // The directory must be absent at this point, since the test also shows that seal_new creates
  // it.
  ASSERT_FALSE(store_test::fs::exists(dir.vault().parent_path()));
  ASSERT_TRUE(store::seal_new(counting_bytes(64), "pw", dir.vault(), kAccount0));
  const std::string text = read_text(dir.vault());
  EXPECT_EQ(text.size(), 465u);
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(text.rfind("{\"v\":2,\"salt\":\"", 0), 0u);
  EXPECT_NE(text.find("\",\"nonce\":\""), std::string::npos);
  // This one search covers the order of machine, addr and vault_generation, the exact fingerprint
  // and the lower-case address, with no whitespace between the members.
  EXPECT_NE(text.find("\",\"machine\":\"" + store::machine_fingerprint() + "\",\"addr\":\"" +
                      vault::encoding::hex_encode(kAccount0) + "\",\"vault_generation\":\""),
            std::string::npos);
  EXPECT_EQ(store_test::mode_of(dir.vault()), 0600u);
  EXPECT_EQ(store_test::mode_of(store::device_key_path(dir.vault())), 0600u);
  EXPECT_EQ(store_test::fs::file_size(store::device_key_path(dir.vault())), 32u);
  // The temporary next to the vault must be gone after a successful write.
  EXPECT_FALSE(store_test::fs::exists(store::tmp_path(dir.vault())));

  // Private key vault; then without machine identity and without generation.
  TempDir small;
  ASSERT_TRUE(store::seal_new(counting_bytes(32), "pw", small.vault(), kAccount0));
  // A secret shorter by 32 bytes saves 64 hex digits in ct, and nothing else changes length: 465 -
  // 64 = 401.
  EXPECT_EQ(read_text(small.vault()).size(), 401u);
  store_test::fs::remove(small.machine_id());
  ASSERT_TRUE(store::seal_with_generation(counting_bytes(32), "pw", small.vault(), kAccount0, std::nullopt));
  const std::string bare = read_text(small.vault());
  // The empty machine member saves the 64 digits of the fingerprint. Writing null, 4 characters,
  // in place of a quoted generation of 66 saves another 62.
  EXPECT_EQ(bare.size(), 401u - 64 - 62);
  EXPECT_NE(bare.find("\"machine\":\"\",\"addr\""), std::string::npos);
  EXPECT_NE(bare.find("\"vault_generation\":null}"), std::string::npos);
}

TEST(SealRoundTrip, two_seals_of_the_same_secret_share_nothing_random) {
  TempDir a, b;
  ASSERT_TRUE(store::seal_new(counting_bytes(64), "pw", a.vault(), kAccount0));
  ASSERT_TRUE(store::seal_new(counting_bytes(64), "pw", b.vault(), kAccount0));
  auto ra = *store::parse_sealed(read_text(a.vault()));
  auto rb = *store::parse_sealed(read_text(b.vault()));
  // Secret, password and address are equal on both sides, so any difference in the fields comes
  // from fresh random values and from what is derived from them.
  EXPECT_NE(ra.salt, rb.salt);
  EXPECT_NE(ra.nonce, rb.nonce);
  EXPECT_NE(ra.ct, rb.ct);
  EXPECT_NE(ra.vault_generation, rb.vault_generation);
}

// --- Refusals ---------------------------------------------------------------

// Flipping any byte of a sealed file never crashes and never yields a secret
// other than the sealed one. Bytes outside the three informational members
// (machine, addr, vault_generation, which open does not read) and the version
// digit (3 still means version 2) must make the open fail.
TEST(SealRefusal, a_flipped_byte_anywhere_is_refused) {
  TempDir dir;
  store_test::fs::remove(dir.machine_id());  // smallest file: empty machine
  const auto secret = counting_bytes(32, 1);
  ASSERT_TRUE(store::seal_with_generation(secret, "pw", dir.vault(), kAccount0, std::nullopt));
  const std::string original = read_text(dir.vault());
  // From this comma to just before the closing brace lie the members that open does not use, so a
  // flip there may leave the file readable. It need not: turning the comma into "-" breaks the
  // JSON.
  const std::size_t informational = original.find(",\"machine\"");
  // The search text is four characters long, so adding 4 lands on the digit after the colon.
  const std::size_t version_digit = original.find("\"v\":") + 4;
  ASSERT_NE(informational, std::string::npos);

  // Mask 0x01 yields a neighbouring character, for instance "2" becomes "3"; mask 0x80 yields a
  // byte outside ASCII. The rule below would not hold for 0x20, which turns "a" into "A", because
  // upper-case hex is accepted.
  for (std::uint8_t mask : {std::uint8_t{0x01}, std::uint8_t{0x80}}) {
    for (std::size_t i = 0; i < original.size(); ++i) {
      std::string altered = original;
      altered[i] = static_cast<char>(altered[i] ^ mask);
      write_text(dir.vault(), altered);
      auto r = store::open("pw", dir.vault());
      // The final byte is left out of the tolerant range because it closes the object. This is a
      // permission to open, not a demand: the test requires failure outside the range and the
      // right secret wherever an open succeeds.
      const bool may_open = (i >= informational && i < original.size() - 1) || i == version_digit;
      if (r) {
        EXPECT_TRUE(may_open) << "flip at " << i << " opened";
        EXPECT_EQ(secret_of(*r), secret) << "flip at " << i;
      } else {
        EXPECT_TRUE(r.error() == StoreError::WrongPassword || r.error() == StoreError::Corrupt) << "flip at " << i;
      }
    }
  }
}

TEST(SealRefusal, truncated_empty_and_non_json_files_are_corrupt) {
  TempDir dir;
  ASSERT_TRUE(store::seal_new(counting_bytes(32), "pw", dir.vault(), kAccount0));
  const std::string original = read_text(dir.vault());
  // The lengths run from an empty file to one that lacks just the closing brace. No proper prefix
  // of an object is complete JSON, so even a cut after ct is Corrupt and not WrongPassword.
  for (std::size_t n = 0; n < original.size(); ++n) {
    write_text(dir.vault(), original.substr(0, n));
    EXPECT_EQ(open_error("pw", dir.vault()), StoreError::Corrupt) << "length " << n;
  }
  for (std::string_view junk : {"not json", "\x00\x01\x02", "null", "42", "\"text\"", "{}", "[]"}) {
    write_text(dir.vault(), junk);
    auto r = store::open("pw", dir.vault());
    ASSERT_FALSE(r);
    EXPECT_EQ(vault::store_error_text(r.error()), "vault file is corrupt") << junk;
  }
}

TEST(SealRefusal, another_machine_identity_is_a_wrong_password_until_restored) {
  TempDir dir;
  ASSERT_TRUE(store::seal_new(counting_bytes(64), "pw", dir.vault(), kAccount0));
  const std::string mine = read_text(dir.machine_id());
  // The first identity differs in its last digit alone, the second is empty. The recorded
  // fingerprint is not used to name the cause, so both look like a wrong password.
  for (std::string_view other : {"0123456789abcdef0123456789abcdee\n", ""}) {
    write_text(dir.machine_id(), other);
    EXPECT_EQ(open_error("pw", dir.vault()), StoreError::WrongPassword);
  }
  store_test::fs::remove(dir.machine_id());
  EXPECT_EQ(open_error("pw", dir.vault()), StoreError::WrongPassword);
  // Whitespace anywhere in the identity does not matter.
  write_text(dir.machine_id(), " 01234567 89abcdef\t0123456789abcdef\r\n\n");
  EXPECT_TRUE(store::open("pw", dir.vault()));
  write_text(dir.machine_id(), mine);
  EXPECT_TRUE(store::open("pw", dir.vault()));
}

TEST(SealRefusal, missing_device_key_is_a_wrong_password_until_restored) {
  TempDir dir;
  ASSERT_TRUE(store::seal_new(counting_bytes(64), "pw", dir.vault(), kAccount0));
  const auto key = store::device_key_path(dir.vault());
  const auto saved = dir.root() / "saved.key";
  store_test::fs::rename(key, saved);
  // Without the device key no password can be checked, so even the right one gets WrongPassword,
  // and the caller cannot tell the cases apart from this status.
  for (std::string_view pw : {"pw", "other", ""}) EXPECT_EQ(open_error(pw, dir.vault()), StoreError::WrongPassword);
  EXPECT_FALSE(store_test::fs::exists(key));  // open never creates the device key
  store_test::fs::rename(saved, key);
  EXPECT_TRUE(store::open("pw", dir.vault()));
  // Other device key content (any length is accepted, but it is not the key).
  write_text(key, "short");
  // The file exists and is read, but it yields another pepper and therefore another decryption
  // key.
  EXPECT_EQ(open_error("pw", dir.vault()), StoreError::WrongPassword);
}

TEST(SealRefusal, absent_vault_is_no_vault_and_unsearchable_directory_too) {
  TempDir dir;
  EXPECT_EQ(open_error("pw", dir.vault()), StoreError::NoVault);
  ASSERT_TRUE(store::seal_new(counting_bytes(64), "pw", dir.vault(), kAccount0));
  // A user whom permission bits do not bind would still get into the directory, and the
  // expectation below could not hold.
  if (store_test::permissions_are_ignored()) GTEST_SKIP() << "running with permission override";
  // Without the execute bit the directory can be listed but nothing in it can be reached. The
  // store reports this as NoVault, so that status does not prove that the file is gone.
  store_test::fs::permissions(dir.vault().parent_path(),
                              store_test::fs::perms::owner_write | store_test::fs::perms::owner_read);
  EXPECT_EQ(open_error("pw", dir.vault()), StoreError::NoVault);
  // The bits are put back so that the directory can be entered and cleaned up again. The check
  // above is an EXPECT, so this line also runs when it fails.
  store_test::fs::permissions(dir.vault().parent_path(), store_test::fs::perms::owner_all);
}

TEST(SealRefusal, a_symbolic_link_in_the_vaults_place_is_refused_without_touching_its_target) {
  TempDir dir;
  const auto real = dir.root() / "elsewhere.json";
  ASSERT_TRUE(store::seal_new(counting_bytes(64), "pw", dir.vault(), kAccount0));
  store_test::fs::rename(dir.vault(), real);
  // The target is a valid vault with a deliberately wide mode. Open repairs modes, so following
  // the link would leave 0600 here, and the unchanged 0644 shows that the target was not touched.
  store_test::fs::permissions(real, static_cast<store_test::fs::perms>(0644));
  store_test::fs::create_symlink(real, dir.vault());
  EXPECT_EQ(open_error("pw", dir.vault()), StoreError::Io);
  EXPECT_EQ(store_test::mode_of(real), 0644u);
  // A directory in its place cannot be read.
  store_test::fs::remove(dir.vault());
  store_test::fs::create_directory(dir.vault());
  EXPECT_EQ(open_error("pw", dir.vault()), StoreError::Io);
}

TEST(SealOpen, repairs_a_wider_mode_before_reading_even_with_a_wrong_password) {
  TempDir dir;
  ASSERT_TRUE(store::seal_new(counting_bytes(64), "pw", dir.vault(), kAccount0));
  const auto key = store::device_key_path(dir.vault());
  // The wrong password comes first to show that the repair does not depend on a successful open.
  // Both modes are widened again in each round so that the second does not profit from the first.
  for (std::string_view pw : {"wrong", "pw"}) {
    store_test::fs::permissions(dir.vault(), static_cast<store_test::fs::perms>(0644));
    store_test::fs::permissions(key, static_cast<store_test::fs::perms>(0640));
    (void)store::open(pw, dir.vault());
    EXPECT_EQ(store_test::mode_of(dir.vault()), 0600u);
    EXPECT_EQ(store_test::mode_of(key), 0640u);  // only the sealed file is repaired
  }
  // The content is never changed by open.
  const std::string before = read_text(dir.vault());
  (void)store::open("wrong", dir.vault());
  EXPECT_EQ(read_text(dir.vault()), before);
}

// --- Reader tolerance and strictness ------------------------------------------

struct Parts {
  std::string salt, nonce, ct;
};

TEST(SealedReader, tolerates_what_the_format_allows_and_refuses_the_rest) {
  TempDir dir;
  const auto secret = counting_bytes(32, 9);
  ASSERT_TRUE(store::seal_new(secret, "pw", dir.vault(), kAccount0));
  // The genuine salt, nonce and ciphertext are reused below, so a case marked as opening really
  // decrypts, and a refused one differs from a good file only in the way its name says.
  const auto rec = *store::parse_sealed(read_text(dir.vault()));
  const std::string s = rec.salt, n = rec.nonce, c = rec.ct;
  auto upper = [](std::string x) {
    std::transform(x.begin(), x.end(), x.begin(), ::toupper);
    return x;
  };
  // The version is inserted unquoted, which lets a case pass 2.0, -1 or a quoted string. Anything
  // given as `extra` has to begin with its own comma.
  auto obj = [](std::string v, std::string salt, std::string nonce, std::string ct, std::string extra = "") {
    return "{\"v\":" + v + ",\"salt\":\"" + salt + "\",\"nonce\":\"" + nonce + "\",\"ct\":\"" + ct + "\"" + extra + "}";
  };
  struct Case {
    std::string name;
    std::string text;
    int expect;  // -1 opens, else the StoreError code
  };
  // The numbers are those of the StoreError enumerators, so renumbering the enum breaks this
  // table. -1 lies outside them and marks success.
  const int opens = -1, corrupt = 2, wrong = 1;
  // Faults in JSON, member types, hex digits or the sizes of salt and nonce are Corrupt. A
  // ciphertext that decodes but fails decryption is WrongPassword, even when it is empty or cut by
  // a byte. The array form lists version, salt, nonce and ct by position, with up to three more
  // entries. Version 1 selects the legacy key, which does not fit this ciphertext, hence
  // WrongPassword. A nonce must be 24 digits, so 22, 23 and 26 are refused.
  const Case cases[] = {
      {"minimal object", obj("2", s, n, c), opens},
      {"version 3 reads as 2", obj("3", s, n, c), opens},
      {"version 255", obj("255", s, n, c), opens},
      {"upper-case hex", obj("2", upper(s), upper(n), upper(c)), opens},
      {"other order", "{\"ct\":\"" + c + "\",\"nonce\":\"" + n + "\",\"v\":2,\"salt\":\"" + s + "\"}", opens},
      {"extra member", obj("2", s, n, c, ",\"x\":{\"deep\":[1,2,{\"y\":null}]}"), opens},
      {"nulls", obj("2", s, n, c, ",\"machine\":null,\"addr\":null,\"vault_generation\":null"), opens},
      {"whitespace", " \n{ \"v\" : 2 ,\t\"salt\":\"" + s + "\", \"nonce\":\"" + n + "\",\r\n\"ct\":\"" + c + "\" }\n\n",
       opens},
      {"array of four", "[2,\"" + s + "\",\"" + n + "\",\"" + c + "\"]", opens},
      {"array of seven", "[2,\"" + s + "\",\"" + n + "\",\"" + c + "\",null,null,null]", opens},
      {"array of eight", "[2,\"" + s + "\",\"" + n + "\",\"" + c + "\",null,null,null,null]", corrupt},
      {"array of three", "[2,\"" + s + "\",\"" + n + "\"]", corrupt},
      {"legacy v1 under a v2 key", obj("1", s, n, c), wrong},
      {"repeated salt", obj("2", s, n, c, ",\"salt\":\"" + s + "\""), corrupt},
      {"repeated extra key", obj("2", s, n, c, ",\"x\":1,\"x\":1"), corrupt},
      {"missing ct", "{\"v\":2,\"salt\":\"" + s + "\",\"nonce\":\"" + n + "\"}", corrupt},
      {"missing v", "{\"salt\":\"" + s + "\",\"nonce\":\"" + n + "\",\"ct\":\"" + c + "\"}", corrupt},
      {"v 256", obj("256", s, n, c), corrupt},
      {"v -1", obj("-1", s, n, c), corrupt},
      {"v 2.0", obj("2.0", s, n, c), corrupt},
      {"v as string", obj("\"2\"", s, n, c), corrupt},
      {"salt as number", "{\"v\":2,\"salt\":1,\"nonce\":\"" + n + "\",\"ct\":\"" + c + "\"}", corrupt},
      {"machine as number", obj("2", s, n, c, ",\"machine\":5"), corrupt},
      {"second value", obj("2", s, n, c) + "{}", corrupt},
      // A NUL does not end the document: what follows it is trailing content.
      {"second value after a NUL", obj("2", s, n, c) + std::string(1, '\0') + obj("1", s, n, c), corrupt},
      {"a NUL after the value", obj("2", s, n, c) + std::string(1, '\0'), corrupt},
      {"byte-order mark", "\xEF\xBB\xBF" + obj("2", s, n, c), corrupt},
      {"nonce of 22 digits", obj("2", s, n.substr(0, 22), c), corrupt},
      {"nonce of 26 digits", obj("2", s, n + "00", c), corrupt},
      {"odd nonce", obj("2", s, n.substr(0, 23), c), corrupt},
      {"salt of 14 digits", obj("2", s.substr(0, 14), n, c), corrupt},
      {"salt with a non-hex digit", obj("2", "zz" + s.substr(2), n, c), corrupt},
      {"odd ct", obj("2", s, n, c.substr(1)), corrupt},
      {"empty ct", obj("2", s, n, ""), wrong},
      {"ct shorter than the tag", obj("2", s, n, c.substr(0, 30)), wrong},
      {"ct cut by one byte", obj("2", s, n, c.substr(0, c.size() - 2)), wrong},
  };
  for (const Case& k : cases) {
    write_text(dir.vault(), k.text);
    auto r = store::open("pw", dir.vault());
    if (k.expect == opens) {
      ASSERT_TRUE(r) << k.name << ": " << vault::store_error_text(r.error());
      EXPECT_EQ(secret_of(*r), secret) << k.name;
    } else {
      ASSERT_FALSE(r) << k.name;
      EXPECT_EQ(static_cast<int>(r.error()), k.expect) << k.name;
    }
  }
}

TEST(SealedReader, missing_device_key_is_reported_before_a_bad_nonce) {
  TempDir dir;
  ASSERT_TRUE(store::seal_new(counting_bytes(32), "pw", dir.vault(), kAccount0));
  auto rec = *store::parse_sealed(read_text(dir.vault()));
  // 22 digits decode to 11 bytes, one short of the required nonce. Parsing and serializing let
  // this through; the size is checked during open.
  rec.nonce = rec.nonce.substr(0, 22);
  write_text(dir.vault(), *store::serialize_sealed(rec));
  EXPECT_EQ(open_error("pw", dir.vault()), StoreError::Corrupt);
  store_test::fs::remove(store::device_key_path(dir.vault()));
  // With two things wrong at once the missing key wins, because open looks for the device key
  // before it examines the nonce. Swapping these steps would change the answer to Corrupt.
  EXPECT_EQ(open_error("pw", dir.vault()), StoreError::WrongPassword);
}

// --- Re-sealing ---------------------------------------------------------------

TEST(Reseal, keeps_the_generation_of_a_version_2_vault) {
  TempDir dir;
  ASSERT_TRUE(store::seal_new(counting_bytes(64), "old", dir.vault(), kAccount0));
  const auto before = *store::parse_sealed(read_text(dir.vault()));
  const std::string key_before = read_text(store::device_key_path(dir.vault()));
  ASSERT_TRUE(store::reseal(counting_bytes(64), "new", dir.vault(), kAccount0));
  const auto after = *store::parse_sealed(read_text(dir.vault()));
  // A password change keeps the generation but draws a new salt, so whatever compares generations
  // still sees the same vault.
  EXPECT_EQ(after.vault_generation, before.vault_generation);
  EXPECT_NE(after.salt, before.salt);
  // The device key is kept as well. A new one would change the pepper and with it every subkey
  // derived from the device.
  EXPECT_EQ(read_text(store::device_key_path(dir.vault())), key_before);
  EXPECT_EQ(open_error("old", dir.vault()), StoreError::WrongPassword);
  EXPECT_TRUE(store::open("new", dir.vault()));

  // No generation stays no generation.
  ASSERT_TRUE(store::seal_with_generation(counting_bytes(64), "a", dir.vault(), kAccount0, std::nullopt));
  // The missing generation is carried over as missing; reseal does not invent one for a vault that
  // is already version 2.
  ASSERT_TRUE(store::reseal(counting_bytes(64), "b", dir.vault(), kAccount0));
  EXPECT_FALSE(store::parse_sealed(read_text(dir.vault()))->vault_generation);
}

TEST(Reseal, upgrades_a_legacy_vault_to_a_bound_version_2_with_a_new_generation) {
  TempDir dir;
  store_test::copy_fixture_vault("v1", dir.root() / "data");
  auto secret = store::open("legacy pass", dir.vault());
  ASSERT_TRUE(secret);
  // The braces pass a pointer and a length into the opened secret, so `secret` has to stay alive
  // during the call.
  ASSERT_TRUE(store::reseal({secret->data(), secret->size()}, "new pass", dir.vault(), kAccount0));
  const auto rec = *store::parse_sealed(read_text(dir.vault()));
  EXPECT_EQ(rec.v, 2);
  // The legacy record brings no generation to carry over, so here, unlike for version 2, a new one
  // of 32 bytes is made. The device key below is also new, since the new format needs it for the
  // pepper.
  ASSERT_TRUE(rec.vault_generation);
  EXPECT_EQ(rec.vault_generation->size(), 64u);
  EXPECT_TRUE(store_test::fs::exists(store::device_key_path(dir.vault())));
  auto reopened = store::open("new pass", dir.vault());
  ASSERT_TRUE(reopened);
  EXPECT_EQ(secret_of(*reopened), counting_bytes(32, 200));
}

TEST(Reseal, refuses_before_writing_when_the_current_file_cannot_be_read) {
  TempDir dir;
  EXPECT_EQ(store::reseal(counting_bytes(64), "pw", dir.vault(), kAccount0).error(), StoreError::NoVault);
  // The generation here has 2 bytes instead of 32. seal_new may replace an unreadable file, but
  // reseal must first learn the version and generation from it.
  write_text(dir.vault(),
             "{\"v\":2,\"salt\":\"00\",\"nonce\":\"00\",\"ct\":\"\","
             "\"vault_generation\":\"0011\"}");
  EXPECT_EQ(store::reseal(counting_bytes(64), "pw", dir.vault(), kAccount0).error(), StoreError::Corrupt);
  // The refusal comes before any side effect, so a failed reseal leaves no device key behind.
  EXPECT_FALSE(store_test::fs::exists(store::device_key_path(dir.vault())));
}

TEST(Seal, fails_with_io_when_the_directory_cannot_be_made_and_leaves_the_old_file) {
  TempDir dir;
  write_text(dir.root() / "file", "x");
  // The parent of this path is a regular file, so the directory cannot be created and nothing can
  // be written.
  auto inside_file = dir.root() / "file" / "vault.json";
  EXPECT_EQ(store::seal_new(counting_bytes(64), "pw", inside_file, kAccount0).error(), StoreError::Io);
  // A failing write (the temporary's name is taken by a directory) keeps the old file.
  ASSERT_TRUE(store::seal_new(counting_bytes(64), "pw", dir.vault(), kAccount0));
  const std::string before = read_text(dir.vault());
  // The inner "x" makes the directory non-empty, so it cannot simply be unlinked or replaced by a
  // file either.
  store_test::fs::create_directories(store::tmp_path(dir.vault()) / "x");
  EXPECT_EQ(store::reseal(counting_bytes(64), "new", dir.vault(), kAccount0).error(), StoreError::Io);
  // The new content goes to the temporary first, so a failure there cannot damage the vault, and
  // the old password remains the valid one.
  EXPECT_EQ(read_text(dir.vault()), before);
}

// --- Key material is wiped ------------------------------------------------------

std::vector<std::pair<const void*, std::size_t>>* g_wipes = nullptr;
// The observer is a plain function pointer and cannot capture a local, so it reaches the list
// through g_wipes. It notes address and length only and ignores calls while no list is set.
void record_wipe(const void* p, std::size_t n) {
  if (g_wipes) g_wipes->emplace_back(p, n);
}

TEST(SealWipe, the_opened_secret_is_wiped_on_release_and_keys_during_open) {
  TempDir dir;
  ASSERT_TRUE(store::seal_new(counting_bytes(64), "pw", dir.vault(), kAccount0));
  // The list is installed after sealing, so wipes done by seal_new do not enter the counts.
  std::vector<std::pair<const void*, std::size_t>> wipes;
  g_wipes = &wipes;
  vault::set_wipe_observer(&record_wipe);
  const void* where = nullptr;
  {
    auto secret = store::open("pw", dir.vault());
    ASSERT_TRUE(secret);
    // The pepper, okm1 and the derived key (32 bytes each) are gone already.
    EXPECT_GE(std::count_if(wipes.begin(), wipes.end(), [](auto& w) { return w.second == 32; }), 3);
    // Dropping the wipes made during open leaves only those made when `secret` ends its life at
    // the closing brace.
    wipes.clear();
    where = secret->data();
  }
  // The observer is removed before `wipes` goes out of scope, since a later wipe would otherwise
  // write to a dead vector.
  vault::set_wipe_observer(nullptr);
  g_wipes = nullptr;
  // Only the recorded address is compared; the released memory is not read. The length may exceed
  // 64 because the buffer can be larger than the secret.
  EXPECT_TRUE(std::any_of(wipes.begin(), wipes.end(), [&](auto& w) { return w.first == where && w.second >= 64; }));
}

}  // namespace

// A vault whose mode forbids reading is repaired to 0600 and opens. Run as an
// ordinary user (a child that drops root), since root reads any mode.
TEST(SealRepair, a_mode_that_forbids_reading_is_repaired_before_the_read) {
  TempDir dir;
  ASSERT_TRUE(store::seal_new(counting_bytes(64), "pw", dir.vault(), kAccount0));
  // Mode 0200 lets the owner write but not read, so the open can succeed only if the mode is
  // changed before the content is read.
  store_test::fs::permissions(dir.vault(), static_cast<store_test::fs::perms>(0200));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0) {
      const uid_t nobody = 65534;
      // The files must belong to the new user, since only an owner or root may change a mode. This
      // has to happen while the child is still root.
      for (const auto& e : store_test::fs::recursive_directory_iterator(dir.root()))
        if (::lchown(e.path().c_str(), nobody, nobody) != 0) _exit(3);
      // The iterator yields what lies below the root directory but not the directory itself.
      if (::chown(dir.root().c_str(), nobody, nobody) != 0) _exit(3);
      // The group is changed first, because after setuid the process no longer has the right to
      // change it.
      if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(3);
    }
    auto r = store::open("pw", dir.vault());
    // Code 0 needs both the successful open and the repaired mode. 1 means that one of them
    // failed, and 3 that the change of user did not work.
    _exit(r && store_test::mode_of(dir.vault()) == 0600u ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
