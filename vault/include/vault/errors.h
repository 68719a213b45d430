// The custody library's failure vocabulary. Every kind has one fixed English
// text; commands answer the interface with exactly that text.
//
//   StoreError            the file layer (vault::store)
//   SessionRecoveryError  the lock and recovery module (vault::session_recovery)
//   VaultError            the library's error, wrapping either of the above
//
// Result<T, E> is the library's result-or-error value (a small stand-in for
// std::expected, which C++20 lacks).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace vault {

// ---------------------------------------------------------------- Result ----

// Explicit failure wrapper, for when a value could convert to both sides.
template <class E>
struct Failure {
  E error;
};
template <class E>
Failure<std::decay_t<E>> fail(E&& e) {
  return {std::forward<E>(e)};
}

// Holds either a value of T or an error of E. Converts implicitly from either
// side when that is unambiguous; `fail(e)` spells out the error side.
template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  template <class U = T>
  requires(!std::is_same_v<std::remove_cvref_t<U>, Result> && std::is_constructible_v<T, U> &&
           !std::is_constructible_v<E, U>) Result(U&& v)
      : v_(std::in_place_index<0>, std::forward<U>(v)) {}

  template <class U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, Result> && std::is_constructible_v<E, U> &&
           !std::is_constructible_v<T, U>) Result(U&& e)
      : v_(std::in_place_index<1>, E(std::forward<U>(e))) {}

  template <class G>
  requires std::is_constructible_v<E, G> Result(Failure<G> f) : v_(std::in_place_index<1>, E(std::move(f.error))) {}

  Result(Result&&) = default;
  Result& operator=(Result&&) = default;
  Result(const Result&) = default;
  Result& operator=(const Result&) = default;

  bool has_value() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  // The value; calling these on an error is a programming fault and aborts.
  T& value() & {
    check(true);
    return std::get<0>(v_);
  }
  const T& value() const& {
    check(true);
    return std::get<0>(v_);
  }
  T&& value() && {
    check(true);
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The error; calling this on a value aborts.
  const E& error() const {
    check(false);
    return std::get<1>(v_);
  }

 private:
  void check(bool want_value) const {
    if (has_value() != want_value) std::abort();
  }
  std::variant<T, E> v_;
};

// Success-or-error without a value.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;  // success
  template <class U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, Result> && std::is_constructible_v<E, U>) Result(U&& e)
      : e_(std::in_place, std::forward<U>(e)) {}
  template <class G>
  requires std::is_constructible_v<E, G> Result(Failure<G> f) : e_(std::in_place, std::move(f.error)) {}

  bool has_value() const noexcept { return !e_.has_value(); }
  explicit operator bool() const noexcept { return has_value(); }
  const E& error() const {
    if (!e_) std::abort();
    return *e_;
  }

 private:
  std::optional<E> e_;
};

// ------------------------------------------------------------ StoreError ----

// The store status of the file layer. The code is the kind's position.
enum class StoreError : std::uint8_t {
  NoVault = 0,        // the sealed vault file cannot be queried
  WrongPassword = 1,  // authentication failed, or a version-2 device key is missing
  Corrupt = 2,        // unparsable file or hex, failed derivation / cipher / serialisation
  Io = 3,             // a file-system call failed
};

// Display text of a store status kind.
constexpr std::string_view store_error_text(StoreError e) noexcept {
  switch (e) {
    case StoreError::NoVault:
      return "no vault on this device";
    case StoreError::WrongPassword:
      return "wrong password";
    case StoreError::Corrupt:
      return "vault file is corrupt";
    case StoreError::Io:
      return "vault io error";
  }
  return "vault io error";
}

// Success or one StoreError.
using Status = Result<void, StoreError>;

// One-byte form of a status: the kind's code, or 4 for success.
constexpr std::uint8_t kStatusSuccessCode = 4;
inline std::uint8_t status_code(const Status& s) noexcept {
  return s ? kStatusSuccessCode : static_cast<std::uint8_t>(s.error());
}
// Inverse of status_code; codes above 4 read as Io.
inline Status status_from_code(std::uint8_t code) noexcept {
  if (code == kStatusSuccessCode) return {};
  if (code > 3) return StoreError::Io;
  return static_cast<StoreError>(code);
}

// -------------------------------------------------- SessionRecoveryError ----

// Failure of the lock and recovery module. Io keeps the system error number,
// which its text never shows.
class SessionRecoveryError {
 public:
  enum class Kind : std::uint8_t {
    NonCanonicalSessionId,
    EmptyRecord,
    RecordTooLarge,
    RevisionExhausted,
    CorruptRecord,
    Unauthenticated,
    LegacyVault,
    GenerationMismatch,
    DeviceBindingUnavailable,
    UnsupportedPlatform,
    LockTimeout,
    Io,
  };
  static constexpr std::uint64_t kRecordSizeLimit = 33816576;  // 32 MiB + 256 KiB

  constexpr SessionRecoveryError(Kind kind) noexcept : kind_(kind) {}
  // An Io error carrying the system error number `os_error`.
  static constexpr SessionRecoveryError io(int os_error) noexcept {
    SessionRecoveryError e(Kind::Io);
    e.os_error_ = os_error;
    return e;
  }

  constexpr Kind kind() const noexcept { return kind_; }
  // The system error behind an Io failure (0 when none was recorded).
  constexpr int os_error() const noexcept { return os_error_; }
  // Fixed display text of the kind.
  constexpr std::string_view text() const noexcept { return text_of(kind_); }

  static constexpr std::string_view text_of(Kind k) noexcept {
    switch (k) {
      case Kind::NonCanonicalSessionId:
        return "streaming session id is not canonical";
      case Kind::EmptyRecord:
        return "streaming recovery record is empty";
      case Kind::RecordTooLarge:
        return "streaming recovery record exceeds the 33816576-byte limit";
      case Kind::RevisionExhausted:
        return "streaming recovery revision is exhausted";
      case Kind::CorruptRecord:
        return "streaming recovery record is corrupt";
      case Kind::Unauthenticated:
        return "streaming recovery record could not be authenticated";
      case Kind::LegacyVault:
        return "streaming recovery is unavailable for this legacy vault until it is re-sealed";
      case Kind::GenerationMismatch:
        return "the unlocked vault no longer matches the sealed vault generation";
      case Kind::DeviceBindingUnavailable:
        return "streaming recovery device binding is unavailable";
      case Kind::UnsupportedPlatform:
        return "streaming recovery store is unsupported on this platform";
      case Kind::LockTimeout:
        return "timed out waiting for the streaming recovery store lock";
      case Kind::Io:
        return "streaming recovery io error";
    }
    return "streaming recovery io error";
  }

  // Equal when the kinds are equal (the system error is detail only).
  friend constexpr bool operator==(const SessionRecoveryError& a, const SessionRecoveryError& b) noexcept {
    return a.kind_ == b.kind_;
  }
  friend constexpr bool operator==(const SessionRecoveryError& a, Kind k) noexcept { return a.kind_ == k; }

 private:
  Kind kind_;
  int os_error_ = 0;
};

// -------------------------------------------------------------- VaultError ----

enum class VaultErrorKind : std::uint8_t {
  InvalidMnemonic = 0,
  AlreadyExists = 1,
  KeyDerivation = 2,
  AddressEncoding = 3,
  TxBuild = 4,
  AccountNotFound = 5,
  SingleKeyVault = 6,
  SafeIsOwnAccount = 7,
  RecoveryOutstanding = 8,
  SessionRecovery = 9,  // wraps a SessionRecoveryError
  Store = 10,           // wraps a StoreError
};

// The custody library's error. Built implicitly from a kind (0 to 8), a
// StoreError or a SessionRecoveryError.
class VaultError {
 public:
  using Kind = VaultErrorKind;

  // Kinds 0 to 8. Passing SessionRecovery or Store here wraps an Io error of
  // that layer, so text() always stays defined.
  constexpr VaultError(Kind kind) noexcept : kind_(kind) {}
  constexpr VaultError(StoreError s) noexcept : kind_(Kind::Store), store_(s) {}
  constexpr VaultError(SessionRecoveryError e) noexcept : kind_(Kind::SessionRecovery), recovery_(e) {}
  constexpr VaultError(SessionRecoveryError::Kind k) noexcept : kind_(Kind::SessionRecovery), recovery_(k) {}

  constexpr Kind kind() const noexcept { return kind_; }
  // The wrapped store status (meaningful only when kind() is Store).
  constexpr StoreError store_error() const noexcept { return store_; }
  // The wrapped recovery error (meaningful only when kind() is SessionRecovery).
  constexpr const SessionRecoveryError& session_recovery_error() const noexcept { return recovery_; }

  // The display text: the fixed text of the kind, or the wrapped error's text.
  constexpr std::string_view text() const noexcept {
    switch (kind_) {
      case Kind::InvalidMnemonic:
        return "invalid recovery phrase";
      case Kind::AlreadyExists:
        return "a vault already exists on this device";
      case Kind::KeyDerivation:
        return "key derivation failed";
      case Kind::AddressEncoding:
        return "address encoding failed";
      case Kind::TxBuild:
        return "could not build or sign the transaction";
      case Kind::AccountNotFound:
        return "account not found";
      case Kind::SingleKeyVault:
        return "this vault holds a single imported private key, which has no further "
               "accounts to derive";
      case Kind::SafeIsOwnAccount:
        return "the safe address must not be one of your own accounts";
      case Kind::RecoveryOutstanding:
        return "streaming recovery is still outstanding; this vault cannot be removed or "
               "replaced yet";
      case Kind::SessionRecovery:
        return recovery_.text();
      case Kind::Store:
        return store_error_text(store_);
    }
    return store_error_text(StoreError::Io);
  }

  friend constexpr bool operator==(const VaultError& a, const VaultError& b) noexcept {
    if (a.kind_ != b.kind_) return false;
    if (a.kind_ == Kind::Store) return a.store_ == b.store_;
    if (a.kind_ == Kind::SessionRecovery) return a.recovery_ == b.recovery_;
    return true;
  }

 private:
  Kind kind_;
  StoreError store_ = StoreError::Io;
  SessionRecoveryError recovery_{SessionRecoveryError::Kind::Io};
};

// A vault operation's result: a T, or a VaultError.
template <class T>
using VaultResult = Result<T, VaultError>;

// A failed store status as a VaultError (success must not be passed).
inline VaultError to_vault_error(const Status& s) { return VaultError(s.error()); }

namespace store {
using vault::Status;
using vault::StoreError;
}  // namespace store

namespace session_recovery {
using vault::SessionRecoveryError;
}  // namespace session_recovery

}  // namespace vault
