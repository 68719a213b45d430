// A scripted HTTPS service on loopback for command tests: routes by method and
// path, or by JSON-RPC method, each answering with its steps in order (the
// last one repeats), recording every request.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/test_ca.h"
#include "support/tls_server.h"

namespace morv::test {

// The one test authority of a test process; every mock service's
// certificate and every loopback client trust it.
const TestCa& shared_ca();

// What a route does with one request.
struct Step {
  enum class Kind { reply, stall, close };
  Kind kind = Kind::reply;
  int status = 200;
  std::string body;
  HttpHeaders headers;
  // Waits until the service's gate opens before answering (see MockService::open_gate).
  bool gated = false;
  // Builds the reply from the request instead (status, body and headers are ignored).
  std::function<Step(const RecordedRequest&)> make;

  // A JSON reply.
  static Step json(int status, std::string body);
  // A reply with no content type.
  static Step text(int status, std::string body);
  // Never answers; ends when the client gives up or the service stops.
  static Step stall();
  // Closes the connection without a reply.
  static Step close();
  // A JSON-RPC 2.0 answer echoing the request's id: {"jsonrpc","id","result"}, the result as written.
  static Step rpc_result(std::string result_json);
  // A JSON-RPC 2.0 error answer: {"jsonrpc","id","error":{"code","message"}}.
  static Step rpc_error(int code, std::string message);
  // A reply computed from the request.
  static Step from(std::function<Step(const RecordedRequest&)> make);
  // This step, held until the gate opens.
  Step held() &&;
};

class MockService {
 public:
  // Serves TLS under every name in `hosts` (the certificate names them all).
  explicit MockService(std::vector<std::string> hosts);
  MockService(const MockService&) = delete;
  MockService& operator=(const MockService&) = delete;
  ~MockService();

  // Requests with this method and path (the target without its query).
  void on(std::string method, std::string path, std::vector<Step> steps);
  // JSON-RPC POSTs whose "method" member is `rpc_method`.
  void on_rpc(std::string rpc_method, std::vector<Step> steps);
  // Anything no route takes; 404 with "{}" unless set.
  void otherwise(Step step);

  // Lets every held step (and later ones) answer.
  void open_gate();
  // Blocks until `n` requests have arrived (or `limit` of real time passed,
  // then false): for tests that act while a request is in flight.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

  std::vector<RecordedRequest> requests() const { return server_->requests(); }
  // Requests whose path (target without query) is `path`.
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  // Bodies of the JSON-RPC requests named `rpc_method`.
  std::vector<RecordedRequest> rpc_requests(std::string_view rpc_method) const;

  const std::vector<std::string>& hosts() const { return hosts_; }
  unsigned port() const { return server_->port(); }

 private:
  struct Route {
    std::vector<Step> steps;
    std::size_t next = 0;
  };
  Step pick(const RecordedRequest& r);
  void handle(const RecordedRequest& r, ServerConnection& c);

  std::vector<std::string> hosts_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, Route> routes_;  // "GET /path" or "rpc method"
  Step otherwise_;
  bool gate_open_ = false;
  bool stopping_ = false;
  std::size_t seen_ = 0;
  std::unique_ptr<LoopbackServer> server_;  // last: stopped before the routes go
};

// Path part of a request target.
std::string_view target_path(std::string_view target);

}  // namespace morv::test
