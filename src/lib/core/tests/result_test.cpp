/*
 * Checks the type that carries either a value or an error text, and how other error types turn
 * into it. Compile-time checks fix which conversions are allowed; the tests then follow values,
 * errors, move-only contents and the void form, and last the answers given to commands.
 */
#include "lib/core/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

#include "lib/core/command_result.h"

namespace morv {
namespace {

// A text never becomes a value by itself: a bool would take a literal's
// pointer as true, a string or a JSON value would take the error as data.
static_assert(!std::is_convertible_v<const char*, Result<bool>>);
static_assert(!std::is_convertible_v<std::string, Result<std::string>>);
static_assert(!std::is_convertible_v<std::string, Result<nlohmann::json>>);
// What fail returns has to convert by itself, so that a function can return it whatever its value
// type.
static_assert(std::is_convertible_v<Failed, Result<bool>>);
static_assert(std::is_convertible_v<int, Result<long>>);

// Returns either kind by plain conversion. Comparing with 0 also catches negative odd numbers, for
// which the remainder is -1.
Result<int> half(int n) {
  if (n % 2 != 0) return fail("odd: " + std::to_string(n));
  return n / 2;
}

TEST(Result, holds_a_value_or_the_text_of_the_failed_step) {
  const Result<int> even = half(8);
  ASSERT_TRUE(even.has_value());
  EXPECT_EQ(*even, 4);
  // Asking a success for its error is allowed and gives an empty text.
  EXPECT_EQ(even.error(), "");

  const Result<int> odd = half(7);
  EXPECT_FALSE(odd);
  EXPECT_EQ(odd.error(), "odd: 7");

  const Result<std::string> named = ok(std::string("name"));
  EXPECT_EQ(named.value(), "name");
  const Result<std::string> refused = fail(std::string_view("refused"));
  EXPECT_EQ(refused.error(), "refused");

  Result<std::unique_ptr<int>> owned = std::make_unique<int>(3);  // move-only values
  const std::unique_ptr<int> taken = std::move(owned).value();
  EXPECT_EQ(*taken, 3);

  const Result<void> done = ok();
  EXPECT_TRUE(done);
  const Result<void> stopped = fail("stopped");
  EXPECT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "stopped");
}

TEST(Result, library_errors_and_command_answers_keep_the_text) {
  const vault::VaultResult<int> wrong = vault::VaultError(vault::StoreError::WrongPassword);
  const Result<int> vault_error = fail(wrong.error());
  EXPECT_EQ(vault_error.error(), "wrong password");

  const CommandResult answer = fail("nothing to sweep");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, "nothing to sweep");
  EXPECT_TRUE(answer.value.is_null());
  EXPECT_FALSE(answer.secret);

  // A default-made void result is a success, and it is answered with a null value.
  const CommandResult done = CommandResult::null_or_error(vault::VaultResult<void>{});
  EXPECT_TRUE(done.ok);
  EXPECT_TRUE(done.value.is_null());
  // The bare error kind converts to a failed result, whose text becomes the answer's error.
  const CommandResult refused = CommandResult::null_or_error(vault::VaultError::Kind::AccountNotFound);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "account not found");
}

}  // namespace
}  // namespace morv
