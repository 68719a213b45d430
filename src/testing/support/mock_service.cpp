/*
 * Answers each request the loopback server has read with a scripted Step, chosen under one mutex
 * and carried out on that connection's own thread. Tests fill the route table; the server calls
 * handle(), which gets a copy of the step from pick(), counts the request, waits at the gate if
 * the step is gated, builds a computed reply, and then writes, stalls or closes. One condition
 * variable serves both sides: handlers waiting at the gate and tests waiting for a request count.
 */
#include "support/mock_service.h"

#include <nlohmann/json.hpp>

namespace morv::test {

const TestCa& shared_ca() {
  static const TestCa ca;
  return ca;
}

// With no '?' find gives npos and the whole target is kept. The view points into the caller's
// string.
std::string_view target_path(std::string_view target) { return target.substr(0, target.find('?')); }

namespace {

std::string rpc_name(const RecordedRequest& r) {
  if (r.method != "POST") return {};
  // Parsing without exceptions turns a malformed body into a discarded value, which is no object
  // and so yields the empty name that pick() takes as no RPC call.
  auto j = nlohmann::json::parse(r.body, nullptr, false);
  if (!j.is_object() || !j.contains("method") || !j["method"].is_string()) return {};
  return j["method"].get<std::string>();
}

nlohmann::json rpc_id(const RecordedRequest& r) {
  auto j = nlohmann::json::parse(r.body, nullptr, false);
  return j.is_object() && j.contains("id") ? j["id"] : nlohmann::json(nullptr);
}

}  // namespace

Step Step::json(int status, std::string body) {
  Step s;
  s.status = status;
  s.body = std::move(body);
  s.headers = {{"Content-Type", "application/json"}};
  return s;
}

Step Step::text(int status, std::string body) {
  Step s;
  s.status = status;
  s.body = std::move(body);
  return s;
}

Step Step::stall() {
  Step s;
  s.kind = Kind::stall;
  return s;
}

Step Step::close() {
  Step s;
  s.kind = Kind::close;
  return s;
}

Step Step::rpc_result(std::string result_json) {
  return from([result = std::move(result_json)](const RecordedRequest& r) {
    // The result goes out as written (a member it repeats included), once it reads as JSON.
    (void)nlohmann::json::parse(result);
    nlohmann::json out = {{"jsonrpc", "2.0"}, {"id", rpc_id(r)}};
    const std::string head = out.dump();
    // Drops the closing brace and splices the text in: {"id":7,"jsonrpc":"2.0"} with the result
    // "0x1" becomes {"id":7,"jsonrpc":"2.0","result":"0x1"}. Dumping the parsed value instead
    // would lose repeated members.
    return json(200, head.substr(0, head.size() - 1) + R"(,"result":)" + result + "}");
  });
}

Step Step::rpc_error(int code, std::string message) {
  return from([code, message = std::move(message)](const RecordedRequest& r) {
    nlohmann::json out = {{"jsonrpc", "2.0"}, {"id", rpc_id(r)}, {"error", {{"code", code}, {"message", message}}}};
    return json(200, out.dump());
  });
}

Step Step::from(std::function<Step(const RecordedRequest&)> make) {
  Step s;
  s.make = std::move(make);
  return s;
}

Step Step::held() && {
  gated = true;
  return std::move(*this);
}

MockService::MockService(std::vector<std::string> hosts) : hosts_(std::move(hosts)), otherwise_(Step::json(404, "{}")) {
  // Started last, since a request may reach handle() as soon as the server runs.
  server_ = std::make_unique<LoopbackServer>(shared_ca().issue(hosts_),
                                             [this](const RecordedRequest& r, ServerConnection& c) { handle(r, c); });
}

MockService::~MockService() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Handlers waiting at the gate must wake first, because destroying the server joins their
  // threads.
  changed_.notify_all();
  server_.reset();
}

void MockService::on(std::string method, std::string path, std::vector<Step> steps) {
  std::lock_guard lock(mutex_);
  routes_[method + " " + path] = Route{std::move(steps), 0};
}

void MockService::on_rpc(std::string rpc_method, std::vector<Step> steps) {
  std::lock_guard lock(mutex_);
  routes_["rpc " + rpc_method] = Route{std::move(steps), 0};
}

void MockService::otherwise(Step step) {
  std::lock_guard lock(mutex_);
  otherwise_ = std::move(step);
}

void MockService::open_gate() {
  {
    std::lock_guard lock(mutex_);
    gate_open_ = true;
  }
  changed_.notify_all();
}

bool MockService::wait_for_requests(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return seen_ >= n; });
}

std::vector<RecordedRequest> MockService::requests_to(std::string_view path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : requests())
    if (target_path(r.target) == path) out.push_back(std::move(r));
  return out;
}

std::vector<RecordedRequest> MockService::rpc_requests(std::string_view rpc_method) const {
  std::vector<RecordedRequest> out;
  for (auto& r : requests())
    if (rpc_name(r) == rpc_method) out.push_back(std::move(r));
  return out;
}

Step MockService::pick(const RecordedRequest& r) {
  std::lock_guard lock(mutex_);
  // An exact method and path wins over a JSON-RPC route, so the body is parsed only when no path
  // matches.
  auto it = routes_.find(r.method + " " + std::string(target_path(r.target)));
  if (it == routes_.end()) {
    const std::string name = rpc_name(r);
    if (!name.empty()) it = routes_.find("rpc " + name);
  }
  if (it == routes_.end() || it->second.steps.empty()) return otherwise_;
  Route& route = it->second;
  // Past the end the last step repeats: with two steps, next goes 0, 1, 2, 2 and the index 0, 1,
  // 1, 1.
  const Step& s = route.steps[std::min(route.next, route.steps.size() - 1)];
  if (route.next < route.steps.size()) ++route.next;
  return s;
}

void MockService::handle(const RecordedRequest& r, ServerConnection& c) {
  Step s = pick(r);
  {
    std::unique_lock lock(mutex_);
    // Counted before the gate, so wait_for_requests() can return while this request is still held.
    ++seen_;
    changed_.notify_all();
    if (s.gated) changed_.wait(lock, [&] { return gate_open_ || stopping_; });
  }
  if (s.make) {
    const bool gated = s.gated;
    s = s.make(r);
    s.gated = gated;
  }
  switch (s.kind) {
    case Step::Kind::reply:
      c.write(http_reply(s.status, s.body, s.headers));
      break;
    case Step::Kind::stall:
      c.stall();
      break;
    case Step::Kind::close:
      break;
  }
}

}  // namespace morv::test
