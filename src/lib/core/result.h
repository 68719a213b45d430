// What native code that can fail with a text returns: a value, or the one
// error text of the step that failed (the text a command hands the page).
//
//   Result<Gas> gas();          return Gas{...};   or  return fail("no gas");
//   Result<std::string> name(); return ok(text);   (a text is never taken as a value unasked)
//   Result<void> check();       return ok();       or  return fail(other.error());
//
// Use it for every function that can fail with a text, in every room above
// the custody library (src/provider includes base/result.h, where it lives),
// never "the refusal text or nothing" (std::optional<std::string>), whose
// polarity is the opposite. To move such a function over: return Result<void>
// (or Result<T> with the value it produced through an out-parameter), write
// `return ok();` for `return std::nullopt;` and `return fail(text);` for
// `return text;`, and turn each caller's `if (auto e = f()) use(*e);` into
// `if (auto r = f(); !r) use(r.error());`, since the test reads the other
// way round now.
//
// The custody library keeps its own typed result (vault::VaultResult); its
// errors become this one's text with fail(error), which takes the error's
// fixed display text.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>
#include <string>

#include "base/result.h"
#include "vault/errors.h"

namespace morv {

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

}  // namespace morv
