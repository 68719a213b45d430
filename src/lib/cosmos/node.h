// Requests to a node of the chain stack: the allow-list every native request
// to a Cosmos node passes, the URL of an endpoint under a node's base, the
// time limits of each request and the reading of a node's JSON reply.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/core/http.h"
#include "lib/core/result.h"

namespace morv {

// True when `url` parses, is https, and names the maker's domain or a
// subdomain of it (any port, path or query). Pure.
bool rest_host_allowed(std::string_view url);

// `base` without its trailing "/" characters, then `path`, as a URL that
// rest_host_allowed accepts; none otherwise.
std::optional<Url> node_url(std::string_view base, std::string_view path);

// The time one request to a node may take: to connect, and in all. A
// stalled node then ends the request as a transport failure.
struct NodeRequestLimits {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds total{30'000};
};
// The limits in force (the defaults above unless replaced).
NodeRequestLimits node_request_limits();
// Test seam: replaces the limits for the whole process. Never called by the
// shipped program.
void set_node_request_limits(NodeRequestLimits limits);

// A request to `url` carrying the limits in force.
HttpRequest node_get(const Url& url);
HttpRequest node_post_json(const Url& url, std::string body);

// The reply body as JSON, integers beyond 64 bits kept exact (see
// json_ints::parse); the parse error's text when it is not JSON.
Result<nlohmann::json> parse_reply(const std::string& body);

// A result code under the code rule: a non-negative JSON integer gives its
// low 32 bits; anything else (negative, fraction, text, absent) none.
std::optional<std::uint32_t> code_member(const nlohmann::json& object, std::string_view key);
// The member `key` of `object` when it is a JSON string, else "".
std::string text_member(const nlohmann::json& object, std::string_view key);
// The member `key` of `object` when it is a JSON string.
std::optional<std::string> string_member(const nlohmann::json& object, std::string_view key);
// The member `key` of `object` when `object` is an object and the member is
// present and not null; otherwise a null value.
const nlohmann::json& member_or_null(const nlohmann::json& object, std::string_view key);

}  // namespace morv
