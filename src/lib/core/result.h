// What native code that can fail with a text returns: a value, or the one
// error text of the step that failed (the text a command hands the page).
//
//   Result<Gas> gas();          return Gas{...};   or  return fail("no gas");
//   Result<std::string> name(); return ok(text);   (a text is never taken as a value unasked)
//   Result<void> check();       return ok();       or  return fail(other.error());
//
// The custody library keeps its own typed result (vault::VaultResult); its
// errors become this one's text with fail(error), which takes the error's
// fixed display text.
#pragma once

#include <concepts>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "vault/errors.h"

namespace morv {

// The error side, spelled out: what fail() makes.
struct Failed {
  std::string text;
};

inline Failed fail(std::string text) { return Failed{std::move(text)}; }
inline Failed fail(std::string_view text) { return Failed{std::string(text)}; }
inline Failed fail(const char* text) { return Failed{std::string(text)}; }
// The custody library's error, as its display text.
inline Failed fail(const vault::VaultError& error) { return Failed{std::string(error.text())}; }
// The refusal of a service that may give its reason in several places: the
// first of `reasons` that says something (present and not empty), else the
// kind's own `fallback`. An empty reason never reaches the page.
inline Failed fail_with_reason(std::initializer_list<std::optional<std::string>> reasons, std::string_view fallback) {
  for (const std::optional<std::string>& r : reasons)
    if (r && !r->empty()) return Failed{*r};
  return Failed{std::string(fallback)};
}

// The value side, spelled out: what ok(v) makes.
template <class T>
struct Okay {
  T value;
};

template <class T>
Okay<std::decay_t<T>> ok(T&& v) {
  return {std::forward<T>(v)};
}

namespace result_detail {
// Texts never turn into a value by themselves: ok(text) or fail(text) says which.
template <class U>
concept Text = std::is_convertible_v<U, std::string_view> || std::same_as<std::remove_cvref_t<U>, std::string>;
template <class U>
inline constexpr bool is_okay = false;
template <class U>
inline constexpr bool is_okay<Okay<U>> = true;
}  // namespace result_detail

template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  // A value, implicitly from anything T is made from except a text.
  template <class U = T>
    requires(!std::same_as<std::remove_cvref_t<U>, Result> && !std::same_as<std::remove_cvref_t<U>, Failed> &&
             !result_detail::is_okay<std::remove_cvref_t<U>> && !result_detail::Text<U> &&
             std::is_constructible_v<T, U>)
  Result(U&& v) : value_(std::in_place, std::forward<U>(v)) {}

  template <class U>
    requires std::is_constructible_v<T, U>
  Result(Okay<U> v) : value_(std::in_place, std::move(v.value)) {}

  Result(Failed f) : error_(std::move(f.text)) {}

  bool has_value() const noexcept { return value_.has_value(); }
  explicit operator bool() const noexcept { return has_value(); }

  // The value; asking for it on an error is a programming fault and aborts.
  T& value() & { return check(), *value_; }
  const T& value() const& { return check(), *value_; }
  T&& value() && { return check(), std::move(*value_); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The error text; empty while a value is held.
  const std::string& error() const noexcept { return error_; }

 private:
  void check() const {
    if (!value_) std::abort();
  }
  std::optional<T> value_;
  std::string error_;
};

// Success, or the error text.
template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  Result() = default;  // success
  Result(Failed f) : failed_(true), error_(std::move(f.text)) {}

  bool has_value() const noexcept { return !failed_; }
  explicit operator bool() const noexcept { return has_value(); }
  // The error text; empty on success.
  const std::string& error() const noexcept { return error_; }

 private:
  bool failed_ = false;
  std::string error_;
};

// Success without a value.
inline Result<void> ok() { return {}; }

}  // namespace morv
