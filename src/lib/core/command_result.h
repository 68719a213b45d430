#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "lib/core/result.h"
#include "vault/errors.h"
#include "vault/secret.h"

namespace morv {

// What a native command hands back to the interface: its JSON result when
// ok, otherwise the one error text the interface shows.
struct CommandResult {
  bool ok = false;
  nlohmann::ordered_json value;
  std::string error;
  // A result that is secret text (a new recovery phrase): answered as a JSON
  // string written straight from this wiping buffer, never through `value`.
  std::optional<vault::SecretBytes> secret;
  // A result its command wrote as JSON text itself (a long list, where the
  // tree of `value` would cost more than the writing): answered as it is.
  std::optional<std::string> written;
  // A last step that must run on the main thread, in turn with the commands
  // that run there, right before the answer goes out (at once for those
  // commands; after the body for a task). Never fails; may be empty.
  std::function<void()> then_on_main;

  CommandResult() = default;
  // A failure with the text of `f`: a body fails with `return fail(text);`
  // (a text, or the custody library's error as its display text).
  CommandResult(Failed f) : error(std::move(f.text)) {}

  static CommandResult success(nlohmann::ordered_json v) {
    CommandResult r;
    r.ok = true;
    r.value = std::move(v);
    return r;
  }
  // null when `r` succeeded, else its error's display text.
  static CommandResult null_or_error(const vault::VaultResult<void>& r) {
    return r ? success(nullptr) : fail(r.error());
  }
  // `json` must be one compact JSON value, as result_text writes it.
  static CommandResult json_text(std::string json) {
    CommandResult r;
    r.ok = true;
    r.written.emplace(std::move(json));
    return r;
  }
  static CommandResult secret_text(vault::SecretBytes text) {
    CommandResult r;
    r.ok = true;
    r.secret.emplace(std::move(text));
    return r;
  }
};

}  // namespace morv
