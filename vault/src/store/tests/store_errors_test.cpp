/*
 * Pins the texts and numeric codes through which errors leave the vault library. StoreError and
 * SessionRecoveryError values convert into VaultError, which keeps the wrapped error and shows its
 * text, while Status has a separate one-byte form. VaultResult carries either a value or such a
 * VaultError. A reworded message or a renumbered enumerator fails here.
 */
#include <gtest/gtest.h>

#include <string>

#include "vault/errors.h"

namespace {

using vault::SessionRecoveryError;
using vault::StoreError;
using vault::VaultError;
using vault::VaultErrorKind;

TEST(VaultErrorText, every_kind_shows_its_fixed_text) {
  struct Case {
    VaultError error;
    std::string_view text;
  };
  // The entries enter VaultError by different routes: its own kinds, a plain StoreError, a
  // SessionRecoveryError kind, and an error built from an OS error number. The last shows that the
  // number 13 does not appear in the text.
  const Case cases[] = {
      {VaultErrorKind::InvalidMnemonic, "invalid recovery phrase"},
      {VaultErrorKind::AlreadyExists, "a vault already exists on this device"},
      {VaultErrorKind::KeyDerivation, "key derivation failed"},
      {VaultErrorKind::AddressEncoding, "address encoding failed"},
      {VaultErrorKind::TxBuild, "could not build or sign the transaction"},
      {VaultErrorKind::AccountNotFound, "account not found"},
      {VaultErrorKind::SingleKeyVault,
       "this vault holds a single imported private key, which has no further accounts to derive"},
      {VaultErrorKind::SafeIsOwnAccount, "the safe address must not be one of your own accounts"},
      {VaultErrorKind::RecoveryOutstanding,
       "streaming recovery is still outstanding; this vault cannot be removed or replaced yet"},
      {StoreError::NoVault, "no vault on this device"},
      {StoreError::WrongPassword, "wrong password"},
      {StoreError::Corrupt, "vault file is corrupt"},
      {StoreError::Io, "vault io error"},
      {SessionRecoveryError::Kind::DeviceBindingUnavailable, "streaming recovery device binding is unavailable"},
      {SessionRecoveryError::io(13), "streaming recovery io error"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.text(), c.text);
  EXPECT_EQ(VaultError(VaultErrorKind::SingleKeyVault).text().size(), 87u);
}

TEST(SessionRecoveryErrorText, every_kind_shows_its_fixed_text) {
  using K = SessionRecoveryError::Kind;
  // The RecordTooLarge text spells the limit out in digits. The comparison with kRecordSizeLimit
  // at the end ties the two together, so changing the constant means changing the text as well.
  const std::pair<K, std::string_view> cases[] = {
      {K::NonCanonicalSessionId, "streaming session id is not canonical"},
      {K::EmptyRecord, "streaming recovery record is empty"},
      {K::RecordTooLarge, "streaming recovery record exceeds the 33816576-byte limit"},
      {K::RevisionExhausted, "streaming recovery revision is exhausted"},
      {K::CorruptRecord, "streaming recovery record is corrupt"},
      {K::Unauthenticated, "streaming recovery record could not be authenticated"},
      {K::LegacyVault, "streaming recovery is unavailable for this legacy vault until it is re-sealed"},
      {K::GenerationMismatch, "the unlocked vault no longer matches the sealed vault generation"},
      {K::DeviceBindingUnavailable, "streaming recovery device binding is unavailable"},
      {K::UnsupportedPlatform, "streaming recovery store is unsupported on this platform"},
      {K::LockTimeout, "timed out waiting for the streaming recovery store lock"},
      {K::Io, "streaming recovery io error"},
  };
  for (const auto& [kind, text] : cases) EXPECT_EQ(SessionRecoveryError(kind).text(), text);
  EXPECT_EQ(std::to_string(SessionRecoveryError::kRecordSizeLimit), "33816576");
}

TEST(StoreStatus, one_byte_form_is_the_kind_code_and_four_for_success) {
  // Success takes 4, the first number after the error codes 0 to 3. A further StoreError numbered
  // 4 would collide with it.
  EXPECT_EQ(vault::status_code(vault::Status{}), 4);
  // The cast relies on the enumerators being numbered 0 to 3 without a gap. Each code is checked
  // on the way out and again after a trip through status_from_code, so the two functions must stay
  // inverse to each other.
  for (std::uint8_t code = 0; code < 4; ++code) {
    vault::Status s = static_cast<StoreError>(code);
    EXPECT_EQ(vault::status_code(s), code);
    EXPECT_EQ(vault::status_code(vault::status_from_code(code)), code);
  }
  EXPECT_TRUE(vault::status_from_code(4).has_value());
}

TEST(VaultResult, carries_a_value_or_the_wrapped_error) {
  vault::VaultResult<int> ok = 7;
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 7);
  vault::VaultResult<int> failed = StoreError::WrongPassword;
  ASSERT_FALSE(failed);
  // The outer kind only says that the store failed. Which store error it was is kept inside and
  // takes part in equality, so WrongPassword and Corrupt compare unequal although both have the
  // kind Store.
  EXPECT_EQ(failed.error().kind(), VaultErrorKind::Store);
  EXPECT_EQ(failed.error(), VaultError(StoreError::WrongPassword));
  EXPECT_NE(failed.error(), VaultError(StoreError::Corrupt));
  // A void result has no value to hold, so the failure is made with vault::fail and converted to
  // the result type.
  vault::VaultResult<void> none = vault::fail(VaultError(VaultErrorKind::AccountNotFound));
  EXPECT_EQ(none.error().text(), "account not found");
}

}  // namespace
