#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/core/result.h"

// Opaque libcurl URL handle; only http.cpp and url.cpp look inside.
struct Curl_URL;

namespace morv {

// A URL parsed once and kept as libcurl's own parsed form. The allow-list
// helpers below examine this object and the HTTP client sends this same
// object, so what is checked is what goes out.
//
// Parsing is deliberately narrower than a browser's: only http and https,
// a host is required, and any text on which two URL parsers could disagree
// about the host is refused (backslashes, user information, white space,
// control characters, percent signs or odd characters in the host, short
// numeric IPv4 forms, non-ASCII outside the host). International host
// names are turned into their ASCII (punycode) form; scheme and host are
// lower case.
class Url {
 public:
  // The parsed URL, or the reason the text is refused.
  static Result<Url> parse(std::string_view text);
  // Like parse, without the reason.
  static std::optional<Url> try_parse(std::string_view text);

  const std::string& scheme() const { return scheme_; }  // "https" or "http"
  // Lower-case ASCII host; IPv6 addresses keep their brackets ("[::1]").
  const std::string& host() const { return host_; }
  // The port written in the URL, if any.
  std::optional<unsigned> port() const { return port_; }
  const std::string& path() const { return path_; }    // at least "/"
  const std::string& query() const { return query_; }  // without "?", may be empty
  // The whole URL as it will be requested (fragment included, if any).
  const std::string& text() const { return text_; }

  // The parsed libcurl handle (never null). Owned by this object.
  const Curl_URL* handle() const { return handle_.get(); }

 private:
  Url() = default;
  std::shared_ptr<Curl_URL> handle_;
  std::string scheme_, host_, path_, query_, text_;
  std::optional<unsigned> port_;
};

// Allow-list helpers. Each takes the parsed URL a request will be sent to.

// True when the host equals `domain` or is a subdomain of it at any depth
// ("x.y.domain"). Byte comparison on the parsed host; "evildomain" and a
// trailing dot do not match.
bool host_is_or_under(const Url& url, std::string_view domain);
// True when the host is exactly `host`.
bool host_equals(const Url& url, std::string_view host);
// True for 127.0.0.1, [::1] and localhost.
bool is_loopback_host(const Url& url);
// True when the scheme is https.
bool is_https(const Url& url);

}  // namespace morv
