/*
 * Sends one HTTP request through libcurl and reports the outcome as an HttpResponse. send() first
 * decides whether the destination is allowed, then builds the header list, sets the options and
 * performs the transfer on the calling thread. While that runs, on_header and on_body fill one
 * Transfer that lives on send()'s stack; to stop early they set a flag in it and return 0.
 * finished() reads those flags along with libcurl's result code, so a deliberate stop can be told
 * from a network failure. Each call has its own easy handle, so one request leaves no connection
 * or option behind for the next.
 */
#include "lib/core/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "lib/core/ascii.h"
#include "lib/core/result.h"
#include "lib/core/wiping_memory.h"
#include "vault/secret.h"

namespace morv {
namespace {

// 262144 bytes, counted over the header lines of the whole transfer: interim replies add to the
// same total.
constexpr std::size_t kMaxHeaderBytes = 256u << 10;

// Strips the line ending only at the back, so a bare "\r\n" becomes empty, which is how on_header
// recognises the end of a header block. The result points into the caller's buffer.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Spelled out as ASCII ranges so that the answer does not depend on the locale, as isalnum would.
bool token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A header that can be sent, or why it cannot.
Result<void> check_header(const std::string& name, const std::string& value) {
  // An empty name needs its own test, because all_of is true for an empty range.
  if (name.empty() || !std::all_of(name.begin(), name.end(), token_char)) return fail("invalid header name");
  // The length 3 is given so that the NUL counts as one of the searched characters; without it the
  // view would end before the NUL. A CR or LF in a value would let it start a header line of its
  // own.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    return fail("header " + name + " contains a line break");
  // These are the transport's to write; letting a caller set them would
  // let the request say something other than the URL that was checked.
  for (std::string_view reserved : {"Host", "Content-Length", "Transfer-Encoding", "Connection"})
    if (equal_ignoring_ascii_case(name, reserved)) return fail("header " + name + " is set by the client");
  return ok();
}

struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

// A header line may carry a token: it is built in memory wiped when released
// (libcurl keeps its own copy, released through the wiping allocator).
using LineBuffer = std::basic_string<char, std::char_traits<char>, vault::ZeroingAllocator<char>>;

// Appends a copy of the line. On failure the list is untouched and still owned by the caller.
bool slist_add(Slist& list, const char* line) {
  curl_slist* next = curl_slist_append(list.get(), line);
  if (!next) return false;
  // curl_slist_append returns the head of the list, which is the same pointer as before unless the
  // list was empty. Ownership is let go first, because reset() with the pointer already held would
  // free the list just extended.
  list.release();
  list.reset(next);
  return true;
}

bool slist_add(Slist& list, const std::string& line) { return slist_add(list, line.c_str()); }

bool slist_add_header(Slist& list, const std::string& name, const std::string& value) {
  LineBuffer line;
  line.reserve(name.size() + 2 + value.size());
  line.append(name);
  // "Name;" is libcurl's way to send a header with an empty value.
  if (value.empty()) {
    line.push_back(';');
  } else {
    line.append(": ");
    line.append(value);
  }
  return slist_add(list, line.c_str());
}

// What the two callbacks and finished() share for one transfer. The pending fields hold the status
// line just read; they reach the response only when the blank line ends a block whose status is
// 200 or above.
struct Transfer {
  const HttpRequest* request = nullptr;
  HttpResponse response;
  int pending_status = 0;
  std::string pending_reason;
  bool headers_done = false;
  bool stopped_after_headers = false;
  bool body_too_large = false;
  bool headers_too_large = false;
  std::size_t header_bytes = 0;
};

// libcurl calls this once per header line. Returning anything but the byte count makes the
// transfer end with CURLE_WRITE_ERROR, so each early stop sets its flag first.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  t->header_bytes += n;
  if (t->header_bytes > kMaxHeaderBytes) {
    t->headers_too_large = true;
    return 0;
  }
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new reply (an interim 1xx one may come first): start afresh.
    t->response.headers.clear();
    t->headers_done = false;
    t->pending_status = 0;
    t->pending_reason.clear();
    const std::size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      std::string_view rest = line.substr(sp + 1);
      int code = 0;
      std::size_t i = 0;
      while (i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9') code = code * 10 + (rest[i++] - '0');
      // Fewer than three digits count as no status. For "HTTP/1.1 404 Not Found" the loop stops at
      // i = 3 with code 404, and the trimmed rest is the reason "Not Found".
      t->pending_status = i == 3 ? code : 0;
      t->pending_reason = std::string(trim(rest.substr(i)));
    }
    return n;
  }
  if (trim(line).empty()) {
    // The blank line after an interim reply such as 100 falls through, and the callback waits for
    // the next status line.
    if (t->pending_status >= 200) {
      t->headers_done = true;
      t->response.status = t->pending_status;
      t->response.reason = t->pending_reason;
      const bool success = t->pending_status <= 299;
      if (!success && !t->request->read_error_bodies) {
        // The caller does not want this error body. The flag lets finished() treat the resulting
        // write error as a complete reply.
        t->stopped_after_headers = true;
        return 0;
      }
    }
    return n;
  }
  const std::size_t colon = line.find(':');
  // The line is not blank here, so front() is valid. A line that starts with a space or tab is an
  // old-style continuation and is dropped, as is one without a colon.
  if (colon != std::string_view::npos && line.front() != ' ' && line.front() != '\t')
    t->response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                     std::string(trim(line.substr(colon + 1))));
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string& body = t->response.body;
  // Checked before anything is appended, so the stored body never exceeds max_body; a body of
  // exactly max_body bytes is accepted.
  if (body.size() + n > t->request->max_body) {
    t->body_too_large = true;
    return 0;
  }
  if (body.size() + n > body.capacity()) {
    // Grow by hand so the outgrown buffer is wiped: a reply may carry a token.
    std::string bigger;
    // At least doubling keeps the number of copies low. With capacity 16000, 15000 bytes held and
    // 4000 arriving, it reserves max(19000, 32000) = 32000.
    bigger.reserve(std::max(body.size() + n, 2 * body.capacity()));
    bigger.append(body);
    vault::secure_wipe(body.data(), body.size());
    // After the swap the wiped buffer belongs to bigger and is freed at the end of this block, and
    // the append below fits without a reallocation that would leave an unwiped copy.
    body.swap(bigger);
  }
  body.append(data, n);
  return n;
}

// Maps libcurl's codes to the few kinds callers tell apart. Stops made by the callbacks arrive as
// CURLE_WRITE_ERROR, which would land in the default, so finished() handles them before calling
// this.
HttpError classify(CURLcode rc) {
  switch (rc) {
    // libcurl uses this code for the connect limit as well as the overall one, so an expired
    // connect_deadline is reported as timeout, not connect.
    case CURLE_OPERATION_TIMEDOUT:
      return HttpError::timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return HttpError::connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return HttpError::tls;
    // Raised through CURLOPT_MAXFILESIZE_LARGE when the announced length is already over the
    // limit, before on_body sees a byte.
    case CURLE_FILESIZE_EXCEEDED:
      return HttpError::too_large;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return HttpError::refused_by_policy;
    default:
      return HttpError::transport;
  }
}

// For requests that end before a transfer runs: status stays 0, and headers and body stay empty.
HttpResponse failure(HttpError kind, std::string text) {
  HttpResponse r;
  r.error = kind;
  r.error_text = std::move(text);
  return r;
}

// The host part of a connect-to entry "host:port:addr:port".
std::string_view connect_to_host(std::string_view entry) { return entry.substr(0, entry.find(':')); }

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (equal_ignoring_ascii_case(k, name)) return v;
  return std::nullopt;
}

// The views refer to string literals, so they stay valid for the life of the program.
std::string_view standard_reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

std::string status_text(int status) {
  std::string out = std::to_string(status);
  if (auto reason = standard_reason(status); !reason.empty()) {
    out += ' ';
    out += reason;
  }
  return out;
}

CurlHttpClient::CurlHttpClient() = default;

// With overrides present, send() trusts only their certificate authority and refuses a host that
// is neither loopback nor listed in connect_to.
CurlHttpClient::CurlHttpClient(TransportOverrides overrides) : overrides_(std::move(overrides)) {}

namespace {

// The request's header lines, each checked, with no "Expect: 100-continue"
// round trip and no made-up content type. Nothing, or the refusal.
std::optional<HttpResponse> build_headers(const HttpRequest& request, Slist& headers) {
  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    // The first bad header ends the build. The lines already added are freed with the list that
    // send() owns.
    if (auto checked = check_header(name, value); !checked) return failure(HttpError::invalid_request, checked.error());
    if (equal_ignoring_ascii_case(name, "Content-Type")) has_content_type = true;
    if (!slist_add_header(headers, name, value)) return failure(HttpError::client, "out of memory");
  }
  // set_method never hands a GET's body to libcurl, so without this refusal the body would be
  // dropped silently.
  if (!request.body.empty() && request.method == HttpMethod::get)
    return failure(HttpError::invalid_request, "a GET request carries no body");
  // A name with a colon and nothing after it tells libcurl to leave out the header it would add
  // itself, unlike the "Name;" form, which sends an empty one.
  if (!slist_add(headers, "Expect:")) return failure(HttpError::client, "out of memory");
  if (!has_content_type && !slist_add(headers, "Content-Type:")) return failure(HttpError::client, "out of memory");
  return std::nullopt;
}

// The method and the body (a DELETE sends one only when it has one); false
// when the transport refuses an option.
bool set_method(CURL* e, const HttpRequest& request) {
  bool ok = true;
  // After the first refused option the rest are skipped, and ok stays false.
  auto opt = [&](CURLoption o, auto v) { ok = ok && curl_easy_setopt(e, o, v) == CURLE_OK; };
  switch (request.method) {
    case HttpMethod::get:
      opt(CURLOPT_HTTPGET, 1L);
      break;
    case HttpMethod::post:
      opt(CURLOPT_POST, 1L);
      break;
    case HttpMethod::put:
      // Only replaces the verb. The POSTFIELDS set below is what makes libcurl send a body, so an
      // empty PUT still goes out as a request with a zero-length body.
      opt(CURLOPT_CUSTOMREQUEST, "PUT");
      break;
    case HttpMethod::del:
      opt(CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
  }
  if (request.method != HttpMethod::get && (request.method != HttpMethod::del || !request.body.empty())) {
    // The explicit size lets a body contain NUL bytes; otherwise libcurl would measure it with
    // strlen.
    opt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    // libcurl keeps this pointer without copying, so request.body must stay unchanged until the
    // transfer ends. send() performs it before returning, which keeps that true.
    opt(CURLOPT_POSTFIELDS, request.body.c_str());
  }
  return ok;
}

// The reply of a performed transfer, or the failure that ended it.
HttpResponse finished(CURLcode rc, Transfer& t, const char* errbuf, const HttpRequest& request) {
  HttpResponse response = std::move(t.response);
  // A new status line clears headers_done but not response.status, so a status left from an
  // earlier block is removed here when the last block never completed.
  if (!t.headers_done) {
    response.status = 0;
    response.reason.clear();
  }
  // A write error counts as success only when on_header stopped on purpose after a complete set of
  // headers.
  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && t.stopped_after_headers)) {
    // The transfer can end without an error and still have brought no complete final header block.
    if (!t.headers_done) {
      response.error = HttpError::transport;
      response.error_text = "no reply from the server";
    }
    return response;
  }
  // The flags come before classify(), which would call these stops plain transport failures. The
  // status and the part of the body already read stay in the response.
  if (t.body_too_large) {
    response.error = HttpError::too_large;
    response.error_text = "response body exceeds " + std::to_string(request.max_body) + " bytes";
  } else if (t.headers_too_large) {
    response.error = HttpError::too_large;
    response.error_text = "response headers are too large";
  } else {
    response.error = classify(rc);
    // libcurl does not write a message for every error; the buffer starts zeroed, so an empty one
    // means the generic text is used.
    response.error_text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  }
  return response;
}

}  // namespace

HttpResponse CurlHttpClient::send(const HttpRequest& request) const {
  if (!start_curl()) return failure(HttpError::client, "the HTTP library did not start");
  const Url& url = request.url;
  const bool loopback = is_loopback_host(url);
  // Plain http needs both the request's permission and a loopback host; either alone is refused.
  if (!is_https(url) && !(request.allow_loopback_http && loopback))
    return failure(HttpError::refused_by_policy, "refusing plain http to " + url.host());
  if (overrides_ && !loopback) {
    const bool mapped = std::any_of(overrides_->connect_to.begin(), overrides_->connect_to.end(),
                                    [&](const std::string& e) { return connect_to_host(e) == url.host(); });
    if (!mapped) return failure(HttpError::refused_by_policy, "refusing to leave loopback for " + url.host());
  }

  Slist headers;
  if (auto refused = build_headers(request, headers)) return std::move(*refused);

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) return failure(HttpError::client, "cannot create a transfer");
  // The transfer gets a copy of the URL already parsed and checked, so libcurl does not parse the
  // text again and perhaps read it differently. The const_cast is there because curl_url_dup takes
  // a non-const handle.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(
      curl_url_dup(const_cast<CURLU*>(url.handle())) /* only read */, curl_url_cleanup);
  if (!handle) return failure(HttpError::client, "out of memory");

  // libcurl holds plain pointers to t, errbuf and the lists, so they are declared here to outlive
  // the perform call.
  Transfer t;
  t.request = &request;
  char errbuf[CURL_ERROR_SIZE] = {0};
  Slist connect_to;

  CURL* e = easy.get();
  bool set_ok = true;
  // curl_easy_setopt is variadic and converts nothing: each value must already have the type the
  // option reads, hence the 1L literals and the casts to long and curl_off_t.
  auto opt = [&](CURLoption o, auto v) { set_ok = set_ok && curl_easy_setopt(e, o, v) == CURLE_OK; };
  opt(CURLOPT_CURLU, handle.get());
  opt(CURLOPT_PROTOCOLS_STR, "https,http");
  // A redirect could lead to a host the checks above never saw, so a 3xx comes back to the caller
  // as the reply.
  opt(CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for timeouts, which is not sound when several threads send at
  // once.
  opt(CURLOPT_NOSIGNAL, 1L);
  opt(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // This sets the lowest version accepted, so TLS 1.3 can still be negotiated.
  opt(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  opt(CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 requires the certificate to name the host; VERIFYPEER alone checks only the chain of trust.
  opt(CURLOPT_SSL_VERIFYHOST, 2L);
  opt(CURLOPT_ERRORBUFFER, errbuf);
  // A proxy's "200 Connection established" is not the server's reply.
  opt(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  opt(CURLOPT_HEADERFUNCTION, on_header);
  opt(CURLOPT_HEADERDATA, &t);
  opt(CURLOPT_WRITEFUNCTION, on_body);
  opt(CURLOPT_WRITEDATA, &t);
  // Ends an announced oversize reply early. A reply of unknown length is caught by on_body
  // instead.
  opt(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body));
  opt(CURLOPT_HTTPHEADER, headers.get());
  // libcurl reads 0 as "no limit", so a deadline already used up is raised to 1 ms and fails
  // quickly instead of waiting without end.
  if (request.deadline)
    opt(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, request.deadline->count())));
  // The same floor applies here, where 0 would bring back libcurl's default connect limit.
  if (request.connect_deadline)
    opt(CURLOPT_CONNECTTIMEOUT_MS,
        static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, request.connect_deadline->count())));
  set_ok = set_ok && set_method(e, request);
  if (overrides_) {
    // Tests: trust only the test authority, reach only loopback, never a proxy.
    curl_blob ca{const_cast<char*>(overrides_->ca_pem.data()), overrides_->ca_pem.size(), CURL_BLOB_COPY};
    // The blob is local to this block, which ends before the transfer runs; CURL_BLOB_COPY makes
    // libcurl take its own copy.
    opt(CURLOPT_CAINFO_BLOB, &ca);
    // Clears the built-in bundle and directory paths, so the system's authorities are not accepted
    // next to the one given.
    opt(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    opt(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    for (const auto& entry : overrides_->connect_to)
      if (!slist_add(connect_to, entry)) return failure(HttpError::client, "out of memory");
    opt(CURLOPT_CONNECT_TO, connect_to.get());
    opt(CURLOPT_PROXY, "");
    opt(CURLOPT_NOPROXY, "*");
  } else if (loopback) {
    // A local service is never reached through the user's proxy.
    opt(CURLOPT_PROXY, "");
  }
  // One check covers every option above, so a request never goes out with a setting missing, such
  // as certificate verification.
  if (!set_ok) return failure(HttpError::client, "the HTTP transport lacks a required feature");

  // Blocks until the transfer ends; both callbacks run inside this call, on this thread, so
  // Transfer needs no lock.
  const CURLcode rc = curl_easy_perform(e);
  return finished(rc, t, errbuf, request);
}

}  // namespace morv
