#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/core/url.h"

namespace morv {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

enum class HttpMethod { get, post, put, del };

// Largest response body a client accepts unless a request says otherwise.
inline constexpr std::size_t kDefaultMaxResponseBody = 8u << 20;

struct HttpRequest {
  HttpMethod method = HttpMethod::get;
  Url url;
  HttpHeaders headers;  // names and values as sent; CR, LF or NUL refuse the request
  std::string body;
  // Covers the whole exchange: resolving, connecting, TLS, sending, waiting
  // and reading the body. None = no overall limit.
  std::optional<std::chrono::milliseconds> deadline;
  // Limit on resolving and connecting (TLS handshake included). None = the
  // transport's own.
  std::optional<std::chrono::milliseconds> connect_deadline;
  // Plain http is refused unless this is set and the host is loopback.
  bool allow_loopback_http = false;
  // When false, a reply whose status is outside 200..299 ends as soon as its
  // headers are in; its body is not read.
  bool read_error_bodies = true;
  std::size_t max_body = kDefaultMaxResponseBody;

  explicit HttpRequest(Url u) : url(std::move(u)) {}
  static HttpRequest get(Url u) { return HttpRequest(std::move(u)); }
  static HttpRequest post(Url u, std::string body, std::string content_type) {
    HttpRequest r(std::move(u));
    r.method = HttpMethod::post;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", std::move(content_type));
    return r;
  }
};

enum class HttpError {
  none,
  client,             // the transfer could not be set up
  invalid_request,    // bad header, method or body for this request
  refused_by_policy,  // scheme or destination not allowed
  timeout,            // the deadline ran out
  connect,            // name resolution or connection failed
  tls,                // handshake or certificate check failed
  too_large,          // body over the request's max_body
  transport,          // any other failure while talking to the server
};

struct HttpResponse {
  // Status of the final reply; 0 when no status line arrived. When `error`
  // is set and `status` is not 0, the failure happened while the body was
  // being read.
  int status = 0;
  std::string reason;  // as the server wrote it; may be empty
  HttpHeaders headers;
  std::string body;
  HttpError error = HttpError::none;
  std::string error_text;  // the failure in words, when `error` is set

  bool ok() const { return error == HttpError::none; }
  bool success() const { return ok() && status >= 200 && status <= 299; }
  // First header of that name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
};

// The standard reason phrase of a status code ("Not Found"), or "" when the
// code has none.
std::string_view standard_reason(int status);
// "404 Not Found"; just "599" for a code without a standard phrase.
std::string status_text(int status);

// The one interface every network call goes through. send() never throws;
// every failure comes back in the response. Safe to call from several
// threads at once.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual HttpResponse send(const HttpRequest& request) const = 0;
};

// The libcurl client: HTTP/1.1 over TLS 1.2 or later with the system's
// root certificates, no redirects followed, no cookies, no automatic
// decompression. The user's proxy settings are honoured except for loopback
// destinations.
class CurlHttpClient : public HttpClient {
 public:
  CurlHttpClient();
  HttpResponse send(const HttpRequest& request) const override;

 protected:
  // Replaces the transport's view of the world. Only test code constructs
  // this (through a subclass); nothing in the program reads it from a
  // setting or the environment.
  struct TransportOverrides {
    // PEM of the only certificate authority trusted.
    std::string ca_pem;
    // "host:port:127.0.0.1:port" entries (libcurl's connect-to form; an
    // empty port matches every port). Any request whose host is not named
    // here and is not loopback is refused, and no proxy is ever used.
    std::vector<std::string> connect_to;
  };
  explicit CurlHttpClient(TransportOverrides overrides);

 private:
  std::optional<TransportOverrides> overrides_;
};

}  // namespace morv
