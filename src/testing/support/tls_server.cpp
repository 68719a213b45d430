/*
 * Runs an HTTP/1.1 server on loopback, with TLS when it is given a certificate, that takes one
 * request per connection, records it and hands it to a callback. start() binds the socket and
 * launches run(), which accepts clients and gives each a worker thread; the worker's serve() does
 * the handshake, reading, recording, callback and TLS shutdown. One mutex guards the recorded
 * requests, the open client descriptors and the worker list. The byte that stops the server is
 * left unread in the wake pipe, so the accept loop and all stalled connections see it.
 */
#include "support/tls_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace morv::test {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Reads and writes one socket, with or without TLS.
class Stream : public ServerConnection {
 public:
  // Borrows the descriptor and the TLS session; serve() frees the session and the worker closes
  // the descriptor.
  Stream(int fd, SSL* ssl, int wake_fd) : fd_(fd), ssl_(ssl), wake_fd_(wake_fd) {}

  long read(char* buf, std::size_t n) {
    if (ssl_) return SSL_read(ssl_, buf, static_cast<int>(n));
    return ::recv(fd_, buf, n, 0);
  }

  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      // A write may take only part of the bytes, hence the loop. SSL_write has no counterpart to
      // MSG_NOSIGNAL and relies on start() ignoring SIGPIPE.
      long n = ssl_ ? SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()))
                    : ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Sends nothing and blocks without a timeout until the client goes away or the wake pipe becomes
  // readable. Bytes that still arrive are drained, or poll would return at once again and again.
  void stall() override {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    while (true) {
      if (::poll(fds, 2, -1) < 0) return;
      if (fds[1].revents) return;
      if (fds[0].revents) {
        // Peeking leaves the byte in the socket, so the read below still hands TLS a complete
        // stream.
        char c;
        // Anything but more bytes means the client is gone.
        if (::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return;
        char sink[4096];
        if (read(sink, sizeof sink) <= 0) return;
      }
    }
  }

 private:
  int fd_;
  SSL* ssl_;
  int wake_fd_;
};

// Reads up to the blank line, splits the head, then reads on until the body has Content-Length
// bytes. Returns false when the client closes early, the head grows past about 1 MiB, or the
// request line has fewer than two spaces; such a request is neither recorded nor answered.
bool read_request(Stream& s, RecordedRequest& out) {
  std::string data;
  char buf[4096];
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const long n = s.read(buf, sizeof buf);
    if (n <= 0 || data.size() > (1u << 20)) return false;
    data.append(buf, static_cast<std::size_t>(n));
  }
  std::string_view head(data.data(), head_end);
  std::size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  const std::size_t sp1 = request_line.find(' ');
  // The target lies between the first and the last space: in "POST /rpc?x=1 HTTP/1.1" these are at
  // 4 and 13, which gives the 8 characters "/rpc?x=1".
  const std::size_t sp2 = request_line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return false;
  out.method = std::string(request_line.substr(0, sp1));
  out.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::size_t content_length = 0;
  // line_end is the break before the next header. The head was cut before its blank line, so the
  // last header has no break after it, and npos ends the loop.
  while (line_end != std::string_view::npos && line_end < head.size()) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    std::string_view line =
        head.substr(start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(trim(line.substr(0, colon)));
    std::string value(trim(line.substr(colon + 1)));
    if (iequals(name, "Content-Length")) content_length = std::stoul(value);
    out.headers.emplace_back(std::move(name), std::move(value));
  }
  // The reads above may already have taken part of the body along with the head.
  out.body = data.substr(head_end + 4);
  while (out.body.size() < content_length) {
    const long n = s.read(buf, sizeof buf);
    if (n <= 0) return false;
    out.body.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // When a header is repeated, the first one sent wins.
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

std::string http_reply(int status, std::string_view body, const HttpHeaders& extra) {
  std::string out = "HTTP/1.1 " + status_text(status) + "\r\n";
  // Matches serve(), which ends the connection after one reply.
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
  for (const auto& [k, v] : extra) out += k + ": " + v + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

struct LoopbackServer::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() { SSL_CTX_free(ctx); }
};

LoopbackServer::LoopbackServer(const IssuedCert& cert, ServerHandler handler, unsigned port)
    : handler_(std::move(handler)), tls_(std::make_unique<Tls>()) {
  tls_->ctx = SSL_CTX_new(TLS_server_method());
  if (!tls_->ctx) throw std::runtime_error("test server: SSL_CTX_new");
  SSL_CTX_set_min_proto_version(tls_->ctx, TLS1_2_VERSION);
  BIO* cb = BIO_new_mem_buf(cert.cert_pem.data(), static_cast<int>(cert.cert_pem.size()));
  X509* x = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
  BIO_free(cb);
  BIO* kb = BIO_new_mem_buf(cert.key_pem.data(), static_cast<int>(cert.key_pem.size()));
  EVP_PKEY* k = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
  BIO_free(kb);
  const bool ok = x && k && SSL_CTX_use_certificate(tls_->ctx, x) == 1 && SSL_CTX_use_PrivateKey(tls_->ctx, k) == 1;
  // The context holds its own references by now, so these are released on success and failure
  // alike; both calls accept null.
  X509_free(x);
  EVP_PKEY_free(k);
  if (!ok) throw std::runtime_error("test server: certificate");
  start(port);
}

// Leaves tls_ null, which makes serve() skip the handshake and talk plain HTTP.
LoopbackServer::LoopbackServer(ServerHandler handler) : handler_(std::move(handler)) { start(); }

void LoopbackServer::start(unsigned port) {
  ::signal(SIGPIPE, SIG_IGN);
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("test server: pipe");
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t len = sizeof addr;
  const int reuse = 1;
  if (listen_fd_ >= 0 && port != 0) ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  // Each call runs only if those before it succeeded. With port 0 the system picks a free port,
  // and getsockname reads it back into addr.
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("test server: listen");
  port_ = ntohs(addr.sin_port);
  // Started last, because run() uses the listening socket and the wake pipe.
  thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
  const char c = 'x';
  (void)!::write(wake_[1], &c, 1);
  // Once the accept loop has ended, no new worker can appear.
  if (thread_.joinable()) thread_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    // Unblocks workers waiting on their client. They are joined after the lock is released, since
    // each takes it to finish, and the wake pipe stays open until then because stalled ones poll
    // it.
    for (int fd : client_fds_) ::shutdown(fd, SHUT_RDWR);
    workers = std::move(workers_);
  }
  for (auto& w : workers) w.join();
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackServer::run() {
  pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  while (true) {
    if (::poll(fds, 2, -1) < 0) continue;
    // Checked before accepting, so a client still in the queue doesn't delay the stop.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    // Each connection on a thread of its own: a stalled one holds up no other.
    std::lock_guard lock(mutex_);
    // Done under the same lock as adding the worker, which therefore can't erase the descriptor
    // before it is inserted.
    client_fds_.insert(fd);
    workers_.emplace_back([this, fd] {
      serve(fd);
      std::lock_guard inner(mutex_);
      // Erased before closing, so the destructor can't shut down an unrelated descriptor that has
      // been given the same number.
      client_fds_.erase(fd);
      ::close(fd);
    });
  }
}

void LoopbackServer::serve(int fd) {
  SSL* ssl = nullptr;
  if (tls_) {
    ssl = SSL_new(tls_->ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
      // OpenSSL keeps errors in a queue per thread; a failed handshake is dropped without a
      // record.
      ERR_clear_error();
      SSL_free(ssl);
      return;
    }
  }
  Stream stream(fd, ssl, wake_[0]);
  RecordedRequest request;
  if (read_request(stream, request)) {
    {
      std::lock_guard lock(mutex_);
      // Recorded before the handler runs, so a request that is held or stalled already shows in
      // requests().
      requests_.push_back(request);
    }
    handler_(request, stream);
  }
  if (ssl) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ERR_clear_error();
  }
}

}  // namespace morv::test
