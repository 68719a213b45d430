/*
 * Carries one JSON-RPC call to an Ethereum node and unpacks the reply. eth_rpc builds the endpoint
 * list from the custom URL, the token and the environment settings, then tries the endpoints in
 * order until one gives a usable reply. Its success means only that well-formed JSON came back:
 * eth_rpc_result must still separate a node's error from a result, and eth_result_str and
 * hex_to_u128 narrow that to text and number. The test deadline is the only state shared between
 * calls.
 */
#include "lib/eth/rpc.h"

#include <morv/hosts.h>

#include <atomic>
#include <cstdlib>
#include <variant>
#include <vector>

#include "lib/core/json_ints.h"

namespace morv {
namespace {

namespace enc = vault::encoding;
using Json = nlohmann::json;

// 0 means "not set by a test".
std::atomic<std::chrono::milliseconds::rep> g_test_deadline{0};

// The lead byte gives the number of continuation bytes and the first bits, and each further byte
// adds six. E2 82 AC starts as 0x02, becomes 0x82, then 0x20AC. Lead bytes C0, C1 and F5 upward
// never occur in valid UTF-8 and fail at once.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra = 0;
    char32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The remaining length includes the lead byte, so it must exceed `extra`; E2 82 at the end
    // leaves 2, not more than 2, and fails. This keeps the reads below inside the text.
    if (s.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = cp << 6 | (b & 0x3F);
    }
    // Rejects overlong forms and surrogates: E0 80 80 decodes to 0, and ED A0 80 to 0xD800.
    // Two-byte forms need no such test, as C2 80 already gives 0x80.
    if (extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
    if (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::string root_url(std::string_view host) { return "https://" + std::string(host) + "/"; }

// One endpoint of a call: the parsed URL (or why the text is not one),
// whether the token goes with it, and whether it may be plain loopback http.
struct Endpoint {
  // Empty exactly when `problem` holds the parse error; eth_rpc skips such an endpoint.
  std::optional<Url> url;
  std::string problem;
  bool send_key = false;
  bool from_settings = false;
};

// The primary or backup endpoint: used as set, never allow-listed; the token
// only over https or to loopback.
Endpoint settings_endpoint(const std::string& text, bool key_wanted) {
  // A bad setting is kept as a problem, not returned as a failure, so a mistyped primary still
  // leaves the backup to be tried.
  Endpoint e;
  e.from_settings = true;
  auto parsed = Url::parse(text);
  if (!parsed) {
    e.problem = parsed.error();
    return e;
  }
  e.url.emplace(std::move(*parsed));
  e.send_key = key_wanted && (is_https(*e.url) || is_loopback_host(*e.url));
  return e;
}

// Each HTTP request carries a single call, so a constant id is enough.
std::string request_body(std::string_view method, const Json& params) {
  Json body = Json::object();
  body["id"] = 1;
  body["jsonrpc"] = "2.0";
  body["method"] = std::string(method);
  body["params"] = params;
  return enc::sorted_json(body);
}

// The name of a member some object of the JSON text `body` gives more than once.
std::optional<std::string> repeated_member(std::string_view body) {
  auto doc = json_strict::parse(body, nullptr, true);
  if (!doc || doc->duplicates.empty()) return std::nullopt;
  return doc->duplicates.begin()->second;
}

}  // namespace

std::chrono::milliseconds eth_rpc_deadline() {
  // Loaded once, so the test and the returned value agree even if another thread changes the
  // setting.
  const auto t = g_test_deadline.load();
  return t > 0 ? std::chrono::milliseconds(t) : kEthRpcDeadline;
}

// None, zero and negative values all store 0, which brings kEthRpcDeadline back.
void set_eth_rpc_deadline_for_testing(std::optional<std::chrono::milliseconds> deadline) {
  g_test_deadline.store(deadline && deadline->count() > 0 ? deadline->count() : 0);
}

// Unset, blank and non-UTF-8 values all count as not set, so callers use their default. The result
// is a copy, because the text from getenv may change with the environment.
std::optional<std::string> env_setting(const char* name) {
  const char* raw = std::getenv(name);
  if (raw == nullptr || !valid_utf8(raw)) return std::nullopt;
  const std::string_view trimmed = enc::trim_unicode_space(raw);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Read anew for each eth_rpc call. The setting is a whole URL, while the built-in value is a bare
// host that root_url completes.
std::string eth_rpc_primary() {
  if (auto v = env_setting("WALLET_ETH_RPC_PRIMARY")) return *v;
  return root_url(hosts::eth_rpc_host);
}

std::string eth_rpc_backup() {
  if (auto v = env_setting("WALLET_ETH_RPC_BACKUP")) return *v;
  return root_url(hosts::eth_backup_rpc_host);
}

// Plain http is refused here even for loopback, unlike the endpoints from the settings.
std::optional<Url> allowed_eth_rpc_url(std::string_view text) {
  auto url = Url::try_parse(text);
  if (!url || !is_https(*url)) return std::nullopt;
  if (host_is_or_under(*url, hosts::maker_domain) || host_equals(*url, hosts::polygon_rpc_host)) return url;
  return std::nullopt;
}

bool eth_rpc_host_allowed(std::string_view text) { return allowed_eth_rpc_url(text).has_value(); }

Result<Json> eth_rpc(const HttpClient* http, std::string_view method, const Json& params,
                     const std::optional<std::string>& custom, const std::optional<vault::SecretBytes>& token,
                     const std::function<bool(const Json&)>& known) {
  if (http == nullptr) return fail("eth rpc client: no HTTP client");
  const std::string body = request_body(method, params);
  const std::string primary = eth_rpc_primary();
  const std::string backup = eth_rpc_backup();

  std::vector<Endpoint> endpoints;
  // A custom endpoint stands alone: a refused or failing one is never replaced by the default
  // endpoints, and the token is left out even if the caller passed one.
  if (custom) {
    std::optional<Url> url = allowed_eth_rpc_url(enc::trim_unicode_space(*custom));
    if (!url) return fail("refusing to reach a non-allowlisted ETH/EVM RPC host");
    endpoints.push_back(Endpoint{std::move(url), {}, false, false});
  } else if (token) {
    endpoints.push_back(settings_endpoint(primary, true));
    endpoints.push_back(settings_endpoint(backup, false));
  } else {
    endpoints.push_back(settings_endpoint(backup, false));
  }

  // Each failure overwrites this, so the caller sees the last endpoint's: a 503 from the primary
  // followed by a timeout at the backup reports the timeout.
  std::string last = "eth rpc unreachable";
  std::optional<Json> unknown;  // a reply `known` did not accept, standing unless a later endpoint gives one
  for (const Endpoint& e : endpoints) {
    if (!e.url) {
      last = "eth rpc request failed: " + e.problem;
      continue;
    }
    HttpRequest request = HttpRequest::post(*e.url, body, "application/json");
    // Set afresh for each endpoint, so a call that tries two may wait about twice this long.
    request.deadline = eth_rpc_deadline();
    request.read_error_bodies = false;
    request.allow_loopback_http = e.from_settings;
    if (e.send_key && token) {
      // The header is added empty and filled in place, so no temporary string is left holding an
      // unwiped copy of the token.
      request.headers.emplace_back("X-API-Key", std::string());
      request.headers.back().second.assign(token->view());
    }
    const HttpResponse reply = http->send(request);
    // Must come before the checks below, since several of them leave this pass early and would
    // skip the wipe. The caller's token stays intact for the next call.
    for (auto& [name, value] : request.headers) vault::secure_wipe(value.data(), value.size());

    // A client error ends the call at once; the failures below only move on to the next endpoint.
    if (reply.error == HttpError::client) return fail("eth rpc client: " + reply.error_text);
    if (reply.status == 0) {
      last = "eth rpc request failed: " + reply.error_text;
      continue;
    }
    if (reply.status < 200 || reply.status > 299) {
      last = "eth rpc returned " + status_text(reply.status);
      continue;
    }
    if (!reply.ok()) {
      last = "bad eth rpc response: " + reply.error_text;
      continue;
    }
    Result<Json> parsed = json_ints::parse(reply.body);
    if (!parsed) {
      last = "bad eth rpc response: " + parsed.error();
      continue;
    }
    // A member given twice (a receipt's "status" "0x0" and then "0x1") says two things: neither is read.
    if (auto repeated = repeated_member(reply.body)) {
      last = "bad eth rpc response: the member \"" + *repeated + "\" is given twice";
      continue;
    }
    // With no `known` function, the first well-formed reply is returned, even one that carries a
    // JSON-RPC error.
    if (known && !known(*parsed)) {
      unknown = std::move(*parsed);
      continue;
    }
    return parsed;
  }
  // An unaccepted reply outranks a later failure: if the primary answers null and the backup is
  // unreachable, the caller gets the null reply, not the error.
  if (unknown) return ok(std::move(*unknown));
  return fail(std::move(last));
}

// `error` is looked for first, so a reply with both members is a failure. A null `result` counts
// as success here, and base_fee relies on that; eth_result_str rejects it.
Result<Json> eth_rpc_result(const Json& reply) {
  if (!reply.is_object()) return fail("no result in eth rpc response");
  if (auto err = reply.find("error"); err != reply.end()) {
    std::optional<std::string> message;
    if (err->is_object())
      if (auto m = err->find("message"); m != err->end() && m->is_string()) message = m->get<std::string>();
    return fail_with_reason({std::move(message)}, "eth rpc error");
  }
  if (auto res = reply.find("result"); res != reply.end()) return ok(*res);
  return fail("no result in eth rpc response");
}

Result<std::string> eth_result_str(const Json& reply) {
  Result<Json> result = eth_rpc_result(reply);
  if (!result) return fail(result.error());
  if (!result->is_string()) return fail("eth rpc result not a string");
  return ok(result->get<std::string>());
}

Result<u128> hex_to_u128(std::string_view text) {
  if (auto v = enc::parse_hex_quantity(text)) return ok(*v);
  return fail("bad hex number");
}

// The length check must precede the copy, because `out` has a fixed size: 40 digits give 20 bytes
// and pass, 42 give 21 and fail.
Result<EthAddressBytes> parse_eth_addr20(std::string_view text) {
  if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') text.remove_prefix(2);
  auto bytes = enc::hex_decode(text);
  if (!bytes) return fail("invalid eth address hex");
  EthAddressBytes out{};
  if (bytes->size() != out.size()) return fail("eth address must be 20 bytes");
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return ok(out);
}

std::string eth_address_text(const EthAddressBytes& address) { return "0x" + enc::hex_encode(address); }

}  // namespace morv
