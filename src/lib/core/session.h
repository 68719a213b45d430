// The session token of the maker's hosted endpoints (the Ethereum RPC
// endpoint and the chain stack's REST and RPC nodes): obtained with a login
// message signed by the active account's Cosmos key, cached in the
// application state until shortly before it expires, wiped at every lock,
// deletion and account switch. It travels only in the header "X-API-Key"
// and only to the maker's endpoints.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lib/core/app_state.h"
#include "lib/core/http.h"
#include "vault/secret.h"

namespace morv {

// The protocol tag that opens the login message and names its domain.
inline constexpr std::string_view kEthSessionDomain = "umorv/eth-rpc-session/v1";
// The header that carries the token.
inline constexpr std::string_view kSessionHeader = "X-API-Key";
// Overrides the service's URL (trimmed; https, or http to a loopback address).
inline constexpr const char* kEthSessionUrlVariable = "WALLET_ETH_SESSION_URL";

// Longest token taken from the service.
inline constexpr std::size_t kMaxSessionTokenBytes = 4096;

// True when `token` can travel as the header's value: at most
// kMaxSessionTokenBytes of visible ASCII (no space, control character or
// byte above 0x7E). The empty token passes (sent as an empty value).
bool usable_session_token(std::string_view token);

// The session-token service: WALLET_ETH_SESSION_URL when it is set, not blank
// after trimming white space, and an https URL or an http URL of a loopback
// address (the trimmed text); otherwise https://<the maker's Ethereum RPC
// host>/session-token.
std::string eth_session_token_url();

// The cached token while it is valid; otherwise signs in with the active
// account (the vault held only to sign, never during the request) and
// returns the new token. Never fails: a locked vault, a failed request or
// an unusable reply (a token that is not usable_session_token included)
// gives none, and the last two are remembered for 60
// seconds so that no login is tried meanwhile. A result is cached only when
// no lock, deletion or account switch happened while it was fetched; the
// caller gets the fetched token either way. `deadline` bounds the request.
std::optional<vault::SecretBytes> ensure_eth_session(AppState& state, const HttpClient& http,
                                                     std::chrono::milliseconds deadline = std::chrono::seconds(12));

// Adds the token as "X-API-Key" to `request` (an empty token as an empty
// value). Send with send_with_session, which wipes the header's copy after.
void attach_session_token(HttpRequest& request, const vault::SecretBytes& token);

// Sends `request` and then overwrites the value of every "X-API-Key" header
// in it with zeros.
HttpResponse send_with_session(const HttpClient& http, HttpRequest& request);

}  // namespace morv
