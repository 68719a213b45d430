// The user's credential store (the Secret Service on the session bus), for the
// few texts the page must keep across restarts but never in its own storage.
// Each credential is one item of the default collection, found by the
// attribute "key". Values travel in wiping buffers only; no text of this
// module ever carries a value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/core/result.h"
#include "vault/secret.h"

namespace morv::credentials {

// The failure when no Secret Service can be reached (no session bus, or no
// service on it).
inline constexpr std::string_view kUnavailable = "no credential store is running (Secret Service)";

// The keys the page may use.
bool known_key(std::string_view key);

// The stored value, none when nothing is stored; fails with the failure text.
Result<std::optional<vault::SecretBytes>> load(std::string_view key);

// Stores `value` under `key`, replacing any earlier one; fails with the
// failure text.
Result<void> save(std::string_view key, const vault::SecretBytes& value);

// Removes the value of `key` (none stored is fine); fails with the failure text.
Result<void> remove(std::string_view key);

}  // namespace morv::credentials
