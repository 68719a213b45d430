// The user's credential store (the Secret Service on the session bus), for the
// few texts the page must keep across restarts but never in its own storage.
// Each credential is one item of the default collection, found by the
// attribute "key". Values travel in wiping buffers only; no text of this
// module ever carries a value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vault/secret.h"

namespace morv::credentials {

// The failure when no Secret Service can be reached (no session bus, or no
// service on it).
inline constexpr std::string_view kUnavailable = "no credential store is running (Secret Service)";

// The keys the page may use.
bool known_key(std::string_view key);

// A stored value, nothing when none is stored, or the failure text.
struct Lookup {
  std::optional<vault::SecretBytes> value;
  std::optional<std::string> error;
};
Lookup load(std::string_view key);

// Stores `value` under `key`, replacing any earlier one. Nothing, or the
// failure text.
std::optional<std::string> save(std::string_view key, const vault::SecretBytes& value);

// Removes the value of `key` (none stored is fine). Nothing, or the failure text.
std::optional<std::string> remove(std::string_view key);

}  // namespace morv::credentials
