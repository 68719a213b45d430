#include "lib/core/session.h"

#include <morv/hosts.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "lib/core/json_ints.h"
#include "lib/core/json_strict.h"
#include "vault/encoding.h"
#include "vault/hash.h"
#include "vault/vault.h"

namespace morv {
namespace {

namespace enc = vault::encoding;
using Json = nlohmann::ordered_json;

// A failed login is not tried again for this long.
constexpr std::uint64_t kNegativeSeconds = 60;
// Lifetime assumed when the reply names none.
constexpr std::uint64_t kAssumedLifetime = 3'600;
// No token is kept longer than this, whatever the reply says.
constexpr std::uint64_t kLongestLifetime = 86'400;
// A token is fetched again this long before its stated expiry.
constexpr std::uint64_t kExpiryMargin = 60;

// The signed parts of a login, taken while the vault was held.
struct SignedLogin {
  std::string address;
  std::uint64_t issued_unix = 0;
  std::uint64_t nonce = 0;
  std::string pubkey_b64, signature_b64;
};

std::optional<SignedLogin> sign_login(AppState& state) {
  SignedLogin login;
  login.issued_unix = state.clock().unix_seconds();
  login.nonce = state.clock().unix_nanos();  // a second reading, just after the first
  const bool ok = state.with_vault([&](vault::Vault* v) {
    if (v == nullptr) return false;
    auto address = v->address("morv");
    if (!address) return false;
    const std::string message = std::string(kEthSessionDomain) + "|" + *address + "|" +
                                std::to_string(login.issued_unix) + "|" + std::to_string(login.nonce);
    auto signature = v->sign_message(vault::bytes_of(message));
    if (!signature) return false;
    login.address = std::move(*address);
    login.signature_b64 = enc::base64_encode(signature->signature);
    login.pubkey_b64 = enc::base64_encode(signature->public_key);
    return true;
  });
  if (!ok) return std::nullopt;
  return login;
}

std::string login_body(const SignedLogin& login) {
  Json body = Json::object();
  body["address"] = login.address;
  body["domain"] = std::string(kEthSessionDomain);
  body["issued_unix"] = login.issued_unix;
  body["nonce"] = std::to_string(login.nonce);
  body["pubkey"] = login.pubkey_b64;
  body["signature"] = login.signature_b64;
  return enc::sorted_json(body);
}

// The expiry to store for a reply read at `now`.
std::uint64_t expiry_of(const json_strict::Json& reply, std::uint64_t now) {
  std::optional<std::uint64_t> stated;
  if (auto it = reply.find("expires_unix"); it != reply.end()) {
    if (const auto n = json_ints::exact_integer(*it)) {
      // Read from the reply's own digits: an integer beyond 64 bits lies
      // past any cap, so it is the cap; a fraction or an exponent form is
      // no integer and falls back.
      if (!n->negative) stated = n->to_u64().value_or(std::numeric_limits<std::uint64_t>::max());
    } else if (it->is_string()) {
      const auto& text = it->get_ref<const json_strict::String&>();
      stated = enc::parse_u64(std::string_view(text.data(), text.size()));
    }
  }
  const std::uint64_t expires = stated.value_or(now + kAssumedLifetime);
  const std::uint64_t capped = std::min(expires, now + kLongestLifetime);
  return capped < kExpiryMargin ? 0 : capped - kExpiryMargin;
}

void wipe(std::string& s) noexcept {
  if (!s.empty()) vault::secure_wipe(s.data(), s.size());
}

}  // namespace

bool usable_session_token(std::string_view token) {
  if (token.size() > kMaxSessionTokenBytes) return false;
  return std::all_of(token.begin(), token.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

namespace {

// The token of a 2xx reply body; none when the body is not JSON or has no
// string "token" that can be sent as a header value (a token the service
// got wrong must not stop the requests it only decorates). The body's
// copies of the token are wiped.
std::optional<vault::SecretBytes> token_of(std::string& body, std::uint64_t now, std::uint64_t& expiry) {
  // The wiping reader: every string it makes is wiped when released.
  std::optional<json_strict::Document> doc = json_strict::parse(body, nullptr, true);
  wipe(body);
  if (!doc || !doc->value.is_object()) return std::nullopt;
  const json_strict::Json& reply = doc->value;
  const auto it = reply.find("token");
  if (it == reply.end() || !it->is_string()) return std::nullopt;
  const auto& text = it->get_ref<const json_strict::String&>();
  const std::string_view view(text.data(), text.size());
  if (!usable_session_token(view)) return std::nullopt;
  auto token = vault::SecretBytes::from_text(view);
  expiry = expiry_of(reply, now);
  return token;
}

}  // namespace

std::string eth_session_token_url() {
  if (const char* raw = std::getenv(kEthSessionUrlVariable)) {
    const std::string_view text = enc::trim_unicode_space(raw);
    if (!text.empty()) {
      // The token and a signature of the account travel to this address, so
      // only an encrypted one (or this machine) is accepted.
      if (auto url = Url::try_parse(text); url && (is_https(*url) || is_loopback_host(*url))) return std::string(text);
    }
  }
  return "https://" + std::string(hosts::eth_rpc_host) + "/session-token";
}

void attach_session_token(HttpRequest& request, const vault::SecretBytes& token) {
  request.headers.emplace_back(std::string(kSessionHeader), std::string(token.view()));
}

HttpResponse send_with_session(const HttpClient& http, HttpRequest& request) {
  HttpResponse response = http.send(request);
  for (auto& [name, value] : request.headers)
    if (name == kSessionHeader) wipe(value);
  return response;
}

std::optional<vault::SecretBytes> ensure_eth_session(AppState& state, const HttpClient& http,
                                                     std::chrono::milliseconds deadline) {
  const Clock& clock = state.clock();
  struct Cached {
    bool hit = false;
    std::optional<vault::SecretBytes> token;
  };
  Cached cached = state.with_eth_session([&](std::optional<EthSession>& s) {
    Cached c;
    if (s && clock.unix_seconds() < s->expiry) {
      c.hit = true;
      if (s->token) c.token = s->token->clone();
    }
    return c;
  });
  if (cached.hit) return std::move(cached.token);

  const std::uint64_t epoch = state.lock_epoch();
  const std::optional<SignedLogin> login = sign_login(state);
  if (!login) return std::nullopt;  // locked, or no address or signature: nothing cached

  const std::string url_text = eth_session_token_url();
  const std::optional<Url> url = Url::try_parse(url_text);
  if (!url) return std::nullopt;
  HttpRequest request = HttpRequest::post(*url, login_body(*login), "application/json");
  request.deadline = deadline;
  request.allow_loopback_http = is_loopback_host(*url);
  request.read_error_bodies = false;
  HttpResponse response = http.send(request);

  std::optional<vault::SecretBytes> token;
  std::uint64_t expiry = 0;
  if (response.success()) token = token_of(response.body, clock.unix_seconds(), expiry);
  wipe(response.body);
  EthSession entry;
  if (token) {
    entry.token = token->clone();
    entry.expiry = expiry;
  } else {
    entry.expiry = clock.unix_seconds() + kNegativeSeconds;
  }
  state.store_eth_session(std::move(entry), epoch);
  return token;
}

}  // namespace morv
