#pragma once

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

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

  static CommandResult success(nlohmann::ordered_json v) { return {true, std::move(v), {}, std::nullopt}; }
  static CommandResult failure(std::string text) { return {false, nullptr, std::move(text), std::nullopt}; }
  static CommandResult secret_text(vault::SecretBytes text) { return {true, nullptr, {}, std::move(text)}; }
};

}  // namespace morv
