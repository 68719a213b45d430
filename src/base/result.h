// The one result type of the native rooms above the custody library: a
// value, or the one error text of the step that failed (the text a command
// hands the page). lib/core/result.h says when to use it; it adds the custody
// library's errors, which this header does not know.
#pragma once

#include <concepts>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace morv {

// The error side, spelled out: what fail() makes.
struct Failed {
  std::string text;
};

inline Failed fail(std::string text) { return Failed{std::move(text)}; }
inline Failed fail(std::string_view text) { return Failed{std::string(text)}; }
inline Failed fail(const char* text) { return Failed{std::string(text)}; }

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
           !result_detail::is_okay<std::remove_cvref_t<U>> && !result_detail::Text<U> && std::is_constructible_v<T, U>)
      Result(U&& v)
      : value_(std::in_place, std::forward<U>(v)) {}

  template <class U>
  requires std::is_constructible_v<T, U> Result(Okay<U> v) : value_(std::in_place, std::move(v.value)) {}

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
