/*
 * Gives the end-to-end tests a closed network in which the app's hosts resolve to loopback TLS
 * servers. The World constructor first checks that the process sits in namespaces of its own; if
 * not, it keeps the reason and sets nothing up. Otherwise it binds an extended hosts file and
 * extended trust bundles over the system's, then starts the servers. Each request goes through
 * serve(), which records it and picks a handler from the routes and fallbacks, both guarded by one
 * mutex. The destructor stops the servers before it takes the mounts off.
 */
#include "e2e/e2e_support.h"

#include <curl/curl.h>
#include <net/if.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <morv/hosts.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "support/mock_service.h"
#include "window_support.h"

namespace e2e {
namespace fs = std::filesystem;
using morv::test::RecordedRequest;
using morv::test::ServerConnection;

namespace {

// The link's text, such as "net:[4026531840]", identifies the namespace. The error code overload
// does not throw, so an unreadable link comes back as "".
std::string ns_id(const char* kind) {
  std::error_code ec;
  return fs::read_symlink(std::string("/proc/self/ns/") + kind, ec).string();
}

// Why this process may not set up a world, or "".
std::string isolation_problem() {
  if (const char* skip = std::getenv("MORV_E2E_SKIP")) return skip;
  const char* outer = std::getenv("MORV_E2E_OUTER_NS");
  if (!outer) return "end-to-end tests run only through scripts/isolated.sh (ctest -R e2e), in namespaces of their own";
  // The wrapper wrote the namespaces it started in; both must differ here.
  const std::string mine_mnt = ns_id("mnt"), mine_net = ns_id("net");
  // The wrapper's value is searched as text, so one string can hold both ids. An id that could not
  // be read counts as not isolated.
  const std::string was(outer);
  if (mine_mnt.empty() || mine_net.empty() || was.find(mine_mnt) != std::string::npos ||
      was.find(mine_net) != std::string::npos)
    return "not in network and mount namespaces of its own (outer: " + was + ")";
  if (::geteuid() != 0) return "not root in its namespaces";
  // Nothing but loopback, so no request can leave the machine.
  if (struct if_nameindex* names = ::if_nameindex()) {
    // The names are copied out because the list is freed before the message is returned.
    std::string others;
    for (auto* n = names; n->if_index != 0; ++n)
      if (std::string_view(n->if_name) != "lo") others += std::string(" ") + n->if_name;
    if_freenameindex(names);
    if (!others.empty()) return "the namespace has interfaces besides loopback:" + others;
  }
  return "";
}

void write_file(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("could not write " + p.string());
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("could not read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Puts `file` over `target` in this mount namespace. The target must exist:
// it is never created.
void bind_over(const fs::path& file, const fs::path& target, std::vector<std::string>& mounted) {
  if (!fs::exists(target))
    throw std::runtime_error(target.string() + " is missing (scripts/setup.sh installs netbase and ca-certificates)");
  if (::mount(file.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
    throw std::runtime_error("bind mount over " + target.string() + ": " + std::strerror(errno));
  // Recorded only once the mount has succeeded, so the destructor unmounts just what was mounted.
  mounted.push_back(target.string());
}

// The trust bundle libcurl reads by default, and GnuTLS's (Debian builds
// both with the same file).
std::set<std::string> trust_bundles() {
  // A set, so that a path libcurl reports as the same file is bound over once, not twice.
  std::set<std::string> out = {"/etc/ssl/certs/ca-certificates.crt"};
  if (CURL* curl = curl_easy_init()) {
    char* path = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CAINFO, &path) == CURLE_OK && path) out.insert(path);
    curl_easy_cleanup(curl);
  }
  return out;
}

std::string host_of(const RecordedRequest& r) {
  std::string host = r.header("Host").value_or("");
  // "host:8443" becomes "host", so a route matches whatever port the request came in on.
  if (auto colon = host.rfind(':'); colon != std::string::npos) host.resize(colon);
  return host;
}

}  // namespace

Reply json_reply(std::string body, int status) {
  return Reply{status, std::move(body), {{"Content-Type", "application/json"}}};
}

Handler json(std::string body, int status) {
  return [reply = json_reply(std::move(body), status)](const Request&) { return reply; };
}

Handler in_turn(std::vector<Reply> replies) {
  // The position and its mutex are shared by all copies of the handler, since serve() calls a
  // copy, outside the World's lock. With two replies, the calls get the first, the second, then
  // the second again. The list must not be empty: at() would throw.
  auto next = std::make_shared<std::size_t>(0);
  auto mutex = std::make_shared<std::mutex>();
  return [replies = std::move(replies), next, mutex](const Request&) {
    std::lock_guard lock(*mutex);
    const Reply& r = replies.at(std::min(*next, replies.size() - 1));
    ++*next;
    return r;
  };
}

Handler rpc(std::map<std::string, std::string> results) {
  // The results are JSON texts by method name, parsed at each call. A body that is not a JSON
  // object is answered with a null id and "method not found".
  return [results = std::move(results)](const Request& r) {
    const auto call = nlohmann::json::parse(r.body, nullptr, false);
    nlohmann::json out = {{"jsonrpc", "2.0"}, {"id", call.is_object() ? call.value("id", nlohmann::json()) : nullptr}};
    const std::string method = call.is_object() ? call.value("method", "") : "";
    if (auto it = results.find(method); it != results.end())
      out["result"] = nlohmann::json::parse(it->second);
    else
      out["error"] = {{"code", -32601}, {"message", "method not found"}};
    return json_reply(out.dump());
  };
}

World::World(std::vector<unsigned> ports) {
  skip_reason_ = isolation_problem();
  if (skip_reason_.empty()) set_up(ports);
}

World::~World() {
  // The servers' callback uses this object's routes and lock, so they go first.
  servers_.clear();
  // The namespace's own files again, for a next world in this process.
  for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
  if (!dir_.empty()) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
}

void World::set_up(const std::vector<unsigned>& ports) {
  // Nothing mounted here may show outside this namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    throw std::runtime_error(std::string("making the mounts private: ") + std::strerror(errno));
  dir_ = wintest::temp_dir("e2e");
  if (dir_.empty()) throw std::runtime_error("no temporary directory");
  home_ = dir_ + "/home";
  fs::create_directories(home_);

  // The same names go into the hosts file and the certificate, so a host sent to loopback also
  // passes the TLS name check.
  std::vector<std::string> names(morv::hosts::all_hosts.begin(), morv::hosts::all_hosts.end());
  std::string hosts = "127.0.0.1\tlocalhost\n::1\tlocalhost\n";
  for (const auto& h : names) hosts += "127.0.0.1\t" + h + "\n";
  write_file(dir_ + "/hosts", hosts);
  bind_over(dir_ + "/hosts", "/etc/hosts", mounted_);

  const auto& ca = morv::test::shared_ca();
  for (const auto& bundle : trust_bundles()) {
    const fs::path copy = dir_ + "/bundle-" + std::to_string(std::hash<std::string>{}(bundle)) + ".crt";
    // The bundle is read before the copy covers it. Its own roots stay, and the test authority is
    // added on a line of its own.
    write_file(copy, read_file(bundle) + "\n" + ca.pem());
    bind_over(copy, bundle, mounted_);
  }

  const morv::test::IssuedCert cert = ca.issue(names);
  for (unsigned port : ports)
    servers_.push_back(std::make_unique<morv::test::LoopbackServer>(
        cert, [this](const RecordedRequest& r, ServerConnection& c) { serve(r, c); }, port));
}

void World::on(std::string_view host, std::string method, std::string path, Handler handler) {
  std::lock_guard lock(mutex_);
  // The key is "host METHOD path"; registering the same key again replaces the handler.
  routes_[std::string(host) + " " + method + " " + path] = std::move(handler);
}

void World::otherwise(std::string_view host, Handler handler) {
  std::lock_guard lock(mutex_);
  fallbacks_[std::string(host)] = std::move(handler);
}

std::vector<Request> World::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::string World::log() const {
  std::string out;
  // requests() takes the lock itself and returns a copy, so the lock is not held here.
  for (const auto& r : requests()) out += r.method + " " + r.host + " " + r.target + "\n";
  for (const auto& s : servers_)
    out += "port " + std::to_string(s->port()) + ": " + std::to_string(s->connections()) + " connections\n";
  return out;
}

std::vector<Request> World::requests(std::string_view host, std::string_view path) const {
  std::vector<Request> out;
  // Preflights are left out, so a test that counts requests sees only the real ones.
  for (auto& r : requests())
    if (r.host == host && r.path == path && r.method != "OPTIONS") out.push_back(std::move(r));
  return out;
}

Handler World::pick(const std::string& key) const {
  if (auto it = routes_.find(key); it != routes_.end()) return it->second;
  // Else the longest prefix route that takes it.
  Handler handler;
  std::size_t best = 0;
  for (const auto& [route, h] : routes_) {
    if (route.empty() || route.back() != '*') continue;
    const std::string_view stem(route.data(), route.size() - 1);
    if (key.compare(0, stem.size(), stem) == 0 && stem.size() >= best) {
      best = stem.size();
      handler = h;
    }
  }
  return handler;
}

void World::serve(const RecordedRequest& raw, ServerConnection& c) {
  Request r;
  static_cast<RecordedRequest&>(r) = raw;
  r.host = host_of(raw);
  r.path = std::string(morv::test::target_path(raw.target));
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // Recorded before a handler is chosen, so a request answered with 404 shows in the log too.
    requests_.push_back(r);
    // The handler is copied out under the lock and called after its release, so it may call back
    // into this object.
    handler = pick(r.host + " " + r.method + " " + r.path);
    if (!handler && r.method != "OPTIONS")
      if (auto fb = fallbacks_.find(r.host); fb != fallbacks_.end()) handler = fb->second;
  }
  Reply reply;
  // A preflight no route takes is allowed here; fallbacks are not asked for it.
  if (r.method == "OPTIONS" && !handler) {
    reply.status = 204;
    reply.headers = {{"Access-Control-Allow-Headers", "*"}, {"Access-Control-Allow-Methods", "GET, POST, PUT, DELETE"}};
  } else if (handler) {
    reply = handler(r);
  } else {
    reply = json_reply("{}", 404);
  }
  // Added to error replies as well, or the page could not read them across origins.
  reply.headers.emplace_back("Access-Control-Allow-Origin", "*");
  c.write(morv::test::http_reply(reply.status, reply.body, reply.headers));
}

std::string run_tool(const std::vector<std::string>& args) {
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    // Reached only when exec failed; the message goes down the error pipe to the parent.
    std::perror("exec");
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // read() reports the end only when no write end is open, which is why the parent closes its own
  // copies first.
  auto drain = [](int fd) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
  };
  // Small outputs: standard error after standard output does not block.
  const std::string text = drain(out[0]);
  const std::string errors = drain(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A tool killed by a signal counts as failed too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed: " + errors + text);
  return text;
}

}  // namespace e2e
