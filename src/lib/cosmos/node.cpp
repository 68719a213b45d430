/*
 * Limits node traffic to https URLs on the maker's domain or below it, puts time limits on the
 * requests built here, and reads JSON replies without throwing on missing members. node_url is the
 * gate: node_get and node_post_json do not test the host themselves, so their URL should come from
 * it. The limits are process-wide and are copied into a request when it is built. Member lookups
 * all end in member_or_null.
 */
#include "lib/cosmos/node.h"

#include <morv/hosts.h>

#include <atomic>

#include "lib/core/json_ints.h"

namespace morv {
namespace {

// Two separate atomics: a request built while the limits are being replaced may pair one new value
// with one old one.
std::atomic<std::int64_t> g_connect_ms{NodeRequestLimits{}.connect.count()};
std::atomic<std::int64_t> g_total_ms{NodeRequestLimits{}.total.count()};

bool stack_url(const Url& url) { return is_https(url) && host_is_or_under(url, hosts::maker_domain); }

HttpRequest limited(HttpRequest r) {
  const NodeRequestLimits limits = node_request_limits();
  r.connect_deadline = limits.connect;
  r.deadline = limits.total;
  return r;
}

// The static object lives until the program ends, so references to it stay valid for callers.
const nlohmann::json& null_json() {
  static const nlohmann::json null;
  return null;
}

}  // namespace

bool rest_host_allowed(std::string_view url) {
  const std::optional<Url> parsed = Url::try_parse(url);
  return parsed && stack_url(*parsed);
}

std::optional<Url> node_url(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::optional<Url> url = Url::try_parse(std::string(base) + std::string(path));
  // The joined text is checked again: what is checked is what is sent.
  if (!url || !stack_url(*url)) return std::nullopt;
  return url;
}

NodeRequestLimits node_request_limits() {
  return {std::chrono::milliseconds(g_connect_ms.load()), std::chrono::milliseconds(g_total_ms.load())};
}

void set_node_request_limits(NodeRequestLimits limits) {
  g_connect_ms = limits.connect.count();
  g_total_ms = limits.total.count();
}

HttpRequest node_get(const Url& url) { return limited(HttpRequest::get(url)); }

HttpRequest node_post_json(const Url& url, std::string body) {
  return limited(HttpRequest::post(url, std::move(body), "application/json"));
}

Result<nlohmann::json> parse_reply(const std::string& body) { return json_ints::parse(body); }

// A code above 32 bits wraps instead of being refused: 4294967301 gives 5.
std::optional<std::uint32_t> code_member(const nlohmann::json& object, std::string_view key) {
  const std::optional<json_ints::Integer> v = json_ints::exact_integer(member_or_null(object, key));
  if (!v || v->negative) return std::nullopt;
  return v->low_32_bits();
}

std::optional<std::string> string_member(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json& v = member_or_null(object, key);
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

std::string text_member(const nlohmann::json& object, std::string_view key) {
  return string_member(object, key).value_or("");
}

// The result refers into `object`, which must outlive it.
const nlohmann::json& member_or_null(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return null_json();
  const auto it = object.find(key);
  return it == object.end() ? null_json() : *it;
}

}  // namespace morv
