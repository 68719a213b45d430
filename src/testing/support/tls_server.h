#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "lib/core/http.h"
#include "support/test_ca.h"

namespace morv::test {

struct RecordedRequest {
  std::string method;
  std::string target;  // as on the request line: path and query
  HttpHeaders headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const;
};

// One accepted connection, as the handler sees it.
class ServerConnection {
 public:
  virtual ~ServerConnection() = default;
  // Sends bytes as they are; false once the client has gone.
  virtual bool write(std::string_view bytes) = 0;
  // Sends nothing more and waits until the client gives up (closes the
  // connection) or the server stops.
  virtual void stall() = 0;
};

using ServerHandler = std::function<void(const RecordedRequest&, ServerConnection&)>;

// "HTTP/1.1 {status} {reason}" with Content-Length, Connection: close, the
// extra headers, then the body.
std::string http_reply(int status, std::string_view body, const HttpHeaders& extra = {});

// A server on 127.0.0.1 at an ephemeral port (or a fixed one), each
// connection served on a thread of its own, one request per connection.
// Either TLS with a certificate from a test authority, or plain HTTP. The
// handler may run on several threads at once.
class LoopbackServer {
 public:
  // TLS with `cert`, on `port` (0: an ephemeral one).
  LoopbackServer(const IssuedCert& cert, ServerHandler handler, unsigned port = 0);
  // Plain HTTP.
  explicit LoopbackServer(ServerHandler handler);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  unsigned port() const { return port_; }
  // Requests read so far, in order.
  std::vector<RecordedRequest> requests() const;
  // Connections accepted so far (including those that never sent a request).
  int connections() const { return connections_.load(); }

 private:
  struct Tls;
  void start(unsigned port = 0);
  void run();
  void serve(int fd);

  ServerHandler handler_;
  std::unique_ptr<Tls> tls_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  unsigned port_ = 0;
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::set<int> client_fds_;
  std::vector<std::thread> workers_;
  std::thread thread_;
};

// The real client with its transport pointed at loopback: trusts only the
// test authority and sends every port of each listed host to the port of
// its server on 127.0.0.1.
class LoopbackClient : public CurlHttpClient {
 public:
  // (host, server port) pairs.
  using Routes = std::vector<std::pair<std::string, unsigned>>;
  LoopbackClient(const TestCa& ca, const Routes& routes) : CurlHttpClient(overrides(ca.pem(), routes)) {}
  // Every host to the one server.
  LoopbackClient(const TestCa& ca, const std::vector<std::string>& hosts, unsigned server_port)
      : CurlHttpClient(overrides(ca.pem(), to_routes(hosts, server_port))) {}

  // Sends `request`, first noting its deadline, and with at most the cap set
  // by cap_deadlines when the request is one the cap is for.
  HttpResponse send(const HttpRequest& request) const override {
    std::optional<std::chrono::milliseconds> cap;
    {
      std::lock_guard lock(deadline_mutex_);
      deadlines_.push_back(request.deadline);
      if (cap_ && (!cap_for_ || cap_for_(request))) cap = cap_;
    }
    HttpResponse reply;
    if (!cap || (request.deadline && *request.deadline <= *cap)) {
      reply = CurlHttpClient::send(request);
    } else {
      HttpRequest capped = request;
      capped.deadline = cap;
      reply = CurlHttpClient::send(capped);
    }
    std::lock_guard lock(deadline_mutex_);
    errors_.push_back(reply.error);
    return reply;
  }
  // Every request's deadline as its sender set it, in order of sending.
  std::vector<std::optional<std::chrono::milliseconds>> deadlines() const {
    std::lock_guard lock(deadline_mutex_);
    return deadlines_;
  }
  // The failure kind of every answered request, in order of answering.
  std::vector<HttpError> errors() const {
    std::lock_guard lock(deadline_mutex_);
    return errors_;
  }
  // Shortens the deadline of every later request for which `which` holds
  // (all of them without it) to at most `cap`, so a test sees a long
  // time-out run out at once and still checks the one asked for. Cap only
  // the requests the server is meant to stall: a capped request that should
  // be answered would fail whenever the machine is slow. `which` is asked
  // once per request, in order of sending, under a lock.
  void cap_deadlines(std::chrono::milliseconds cap, std::function<bool(const HttpRequest&)> which = {}) {
    std::lock_guard lock(deadline_mutex_);
    cap_ = cap;
    cap_for_ = std::move(which);
  }

 private:
  mutable std::mutex deadline_mutex_;
  mutable std::vector<std::optional<std::chrono::milliseconds>> deadlines_;
  mutable std::vector<HttpError> errors_;
  std::optional<std::chrono::milliseconds> cap_;
  std::function<bool(const HttpRequest&)> cap_for_;

  static Routes to_routes(const std::vector<std::string>& hosts, unsigned port) {
    Routes r;
    for (const auto& h : hosts) r.emplace_back(h, port);
    return r;
  }
  static TransportOverrides overrides(const std::string& ca_pem, const Routes& routes) {
    TransportOverrides o;
    o.ca_pem = ca_pem;
    // An empty port in the connect-to form matches any port.
    for (const auto& [host, port] : routes) o.connect_to.push_back(host + "::127.0.0.1:" + std::to_string(port));
    return o;
  }
};

}  // namespace morv::test
