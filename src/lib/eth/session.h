// The session token of the maker's Ethereum-side endpoints.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "lib/core/app_state.h"
#include "lib/core/http.h"
#include "vault/secret.h"

namespace morv {

// The session token for the maker's endpoints, or none; never fails.
std::optional<vault::SecretBytes> ensure_eth_session(AppState& state, const HttpClient& http,
                                                     std::chrono::milliseconds deadline = std::chrono::seconds(12));

// The URL of the session-token service.
std::string eth_session_token_url();

}  // namespace morv
