/*
 * Runs the HTTP client against servers on the loopback interface and checks both what the server
 * received and what the client reports. Most tests use a fixture that issues a certificate from
 * its own test authority, starts a TLS server with a scripted handler and points a client at its
 * port. The others set up their own server or client, to test refusals, plain HTTP and failed
 * connections. Failures are told apart by their error kind, and a count of connections or requests
 * shows whether anything was sent.
 */
#include "lib/core/http.h"

#include <gtest/gtest.h>

#include <morv/hosts.h>

#include <chrono>
#include <cstdlib>

#include "support/test_ca.h"
#include "support/tls_server.h"

namespace morv {
namespace {

using std::chrono::milliseconds;
using test::LoopbackClient;
using test::LoopbackServer;
using test::RecordedRequest;
using test::ServerConnection;
using test::TestCa;

// The name that requests ask for and that the matching certificates carry, although the server
// behind it is on loopback.
const std::string kHost(hosts::core_host);

Url url(const std::string& text) {
  auto parsed = Url::try_parse(text);
  EXPECT_TRUE(parsed) << text;
  return *parsed;
}

// Each test gets a fresh fixture and has to call serve before send, since there is no client until
// then. Calling serve again replaces both server and client, which lets a test loop over several
// handlers. Members are destroyed in reverse order: the client, then the server, then the
// authority.
class HttpsLoopback : public ::testing::Test {
 protected:
  // Serves `handler` over TLS for kHost; the client reaches it as https://kHost/.
  void serve(test::ServerHandler handler) {
    // The server comes first because the client needs the port it was given.
    server_ = std::make_unique<LoopbackServer>(ca_.issue({kHost}), std::move(handler));
    client_ = std::make_unique<LoopbackClient>(ca_, std::vector<std::string>{kHost}, server_->port());
  }
  HttpResponse send(HttpRequest request) { return client_->send(request); }

  TestCa ca_;
  std::unique_ptr<LoopbackServer> server_;
  std::unique_ptr<LoopbackClient> client_;
};

TEST_F(HttpsLoopback, sends_method_headers_and_body_and_reads_the_reply) {
  serve([](const RecordedRequest&, ServerConnection& c) {
    c.write(test::http_reply(201, R"({"ok":true})", {{"X-Reply", "yes"}}));
  });
  HttpRequest request = HttpRequest::post(url("https://" + kHost + "/cosmos/tx/v1beta1/txs?x=1"),
                                          R"({"mode":"BROADCAST_MODE_SYNC"})", "application/json");
  request.headers.emplace_back("X-API-Key", "token-123");
  const HttpResponse reply = send(request);

  ASSERT_TRUE(reply.ok()) << reply.error_text;
  EXPECT_EQ(reply.status, 201);
  EXPECT_EQ(reply.reason, "Created");
  EXPECT_EQ(reply.body, R"({"ok":true})");
  // The server wrote "X-Reply", so this also shows that header lookup ignores case.
  EXPECT_EQ(reply.header("x-reply"), "yes");

  const auto seen = server_->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/cosmos/tx/v1beta1/txs?x=1");
  EXPECT_EQ(seen[0].header("Host"), kHost);
  EXPECT_EQ(seen[0].header("X-API-Key"), "token-123");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  // With an Expect header the client would hold the body back until the server sent an interim
  // reply, which these handlers never do.
  EXPECT_EQ(seen[0].header("Expect"), std::nullopt);
  EXPECT_EQ(seen[0].body, R"({"mode":"BROADCAST_MODE_SYNC"})");
}

TEST_F(HttpsLoopback, post_without_content_type_sends_none) {
  serve([](const RecordedRequest&, ServerConnection& c) { c.write(test::http_reply(200, "")); });
  // Built by hand rather than with HttpRequest::post, so no content type is set. libcurl adds a
  // form type to such a body by default, and that must not reach the server.
  HttpRequest request(url("https://" + kHost + "/"));
  request.method = HttpMethod::post;
  request.body = "x=1";
  ASSERT_TRUE(send(request).ok());
  EXPECT_EQ(server_->requests().at(0).header("Content-Type"), std::nullopt);
}

TEST_F(HttpsLoopback, header_values_with_line_breaks_are_refused_before_connecting) {
  serve([](const RecordedRequest&, ServerConnection& c) { c.write(test::http_reply(200, "")); });
  // A line break or a zero byte in a value would end the header early or start another one, and a
  // name may not be empty or hold a space or a colon. Host, the length and the transfer encoding
  // belong to the client itself; the lower-case entry shows that they are matched in any case. The
  // explicit length of 7 keeps the part after the zero byte, where the string would otherwise
  // stop.
  const HttpHeaders bad[] = {
      {{"X-API-Key", "abc\r\nX-Injected: 1"}},
      {{"X-API-Key", "abc\nX-Injected: 1"}},
      {{"X-API-Key", "abc\r"}},
      {{"X-API-Key", std::string("abc\0def", 7)}},
      {{"X Key", "v"}},
      {{"X-Key:", "v"}},
      {{"", "v"}},
      {{"Host", "evil.example"}},
      {{"content-length", "0"}},
      {{"Transfer-Encoding", "chunked"}},
  };
  for (const auto& headers : bad) {
    HttpRequest request(url("https://" + kHost + "/"));
    request.headers = headers;
    const HttpResponse reply = send(request);
    EXPECT_EQ(reply.error, HttpError::invalid_request) << headers[0].first;
    EXPECT_EQ(reply.status, 0);
  }
  // Checked once after all the cases: a single connection from any of them would show here.
  EXPECT_EQ(server_->connections(), 0);
}

// The target is on the same host, so a client that followed it would reach this server and leave a
// second request in the record.
TEST_F(HttpsLoopback, redirects_are_returned_not_followed) {
  serve([](const RecordedRequest&, ServerConnection& c) {
    c.write(test::http_reply(302, "", {{"Location", "https://" + kHost + "/elsewhere"}}));
  });
  const HttpResponse reply = send(HttpRequest::get(url("https://" + kHost + "/start")));
  ASSERT_TRUE(reply.ok()) << reply.error_text;
  EXPECT_EQ(reply.status, 302);
  EXPECT_EQ(reply.header("Location"), "https://" + kHost + "/elsewhere");
  const auto seen = server_->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/start");
}

TEST_F(HttpsLoopback, deadline_covers_the_wait_for_the_status_and_the_body) {
  struct Case {
    const char* name;
    test::ServerHandler handler;
    int status;
    // Only the silent server may be cut short: where the status line is
    // expected, the deadline leaves a loaded machine ample time to read it.
    milliseconds deadline;
  };
  // A status that was read before the deadline stays in the reply next to the timeout, while a
  // server that sends nothing leaves it at 0. The slow body announces 100 bytes and sends 11, so
  // that case lasts its full ten seconds.
  const Case cases[] = {
      {"silent server", [](const RecordedRequest&, ServerConnection& c) { c.stall(); }, 0, milliseconds(300)},
      {"slow body",
       [](const RecordedRequest&, ServerConnection& c) {
         c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"version\":");
         c.stall();
       },
       200, milliseconds(10'000)},
  };
  for (const auto& c : cases) {
    serve(c.handler);
    HttpRequest request = HttpRequest::get(url("https://" + kHost + "/"));
    request.deadline = c.deadline;
    // The server never finishes: only the deadline can end the request, and
    // the failure says so by its kind.
    const HttpResponse reply = send(request);
    EXPECT_EQ(reply.error, HttpError::timeout) << c.name << ": " << reply.error_text;
    EXPECT_EQ(reply.status, c.status) << c.name;
  }
}

TEST_F(HttpsLoopback, error_bodies_are_skipped_when_asked) {
  // The body never arrives in full; only a client that stops at the headers
  // finishes before the deadline.
  serve([](const RecordedRequest&, ServerConnection& c) {
    c.write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 1000\r\n\r\npartial");
    c.stall();
  });
  HttpRequest request = HttpRequest::get(url("https://" + kHost + "/"));
  request.deadline = milliseconds(5000);
  request.read_error_bodies = false;
  const HttpResponse reply = send(request);
  // A 500 still counts as ok: the flag speaks of the exchange, not of the status code.
  EXPECT_TRUE(reply.ok()) << reply.error_text;
  EXPECT_EQ(reply.status, 500);
  EXPECT_TRUE(reply.body.empty());
}

TEST_F(HttpsLoopback, bodies_over_the_cap_are_refused) {
  const std::string big(4096, 'a');
  struct Case {
    const char* name;
    std::string reply;
  };
  // All three replies carry 4096 bytes, written as 1000 in hexadecimal for the chunk size. Only
  // the first announces its full length; the other two have to be stopped by counting bytes as
  // they arrive.
  const Case cases[] = {
      {"declared length", test::http_reply(200, big)},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000\r\n" + big + "\r\n0\r\n\r\n"},
      {"until close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big},
  };
  for (const auto& c : cases) {
    serve([&](const RecordedRequest&, ServerConnection& conn) { conn.write(c.reply); });
    HttpRequest request = HttpRequest::get(url("https://" + kHost + "/"));
    request.max_body = 1024;
    const HttpResponse reply = send(request);
    EXPECT_EQ(reply.error, HttpError::too_large) << c.name << ": " << reply.error_text;
    // Part of the body may be left in the reply, but never more than the cap.
    EXPECT_LE(reply.body.size(), 1024u) << c.name;
  }
}

TEST_F(HttpsLoopback, certificates_not_from_the_trusted_authority_or_for_another_name_fail) {
  TestCa other;
  struct Case {
    const char* name;
    test::IssuedCert cert;
  };
  // Each certificate is wrong in one respect only: the first has the right name from an authority
  // the client does not know, the second the wrong name from the one it trusts.
  const Case cases[] = {
      {"other authority", other.issue({kHost})},
      {"other name", ca_.issue({"other." + std::string(hosts::maker_domain)})},
  };
  for (const auto& c : cases) {
    LoopbackServer server(c.cert, [](const RecordedRequest&, ServerConnection& conn) {
      conn.write(test::http_reply(200, "should not be read"));
    });
    LoopbackClient client(ca_, {kHost}, server.port());
    const HttpResponse reply = client.send(HttpRequest::get(url("https://" + kHost + "/")));
    EXPECT_EQ(reply.error, HttpError::tls) << c.name << ": " << reply.error_text;
    // The handshake has to fail before the request is sent, so the handler must not have seen one.
    EXPECT_TRUE(server.requests().empty()) << c.name;
  }
}

TEST_F(HttpsLoopback, proxy_settings_in_the_environment_do_not_divert_test_traffic) {
  serve([](const RecordedRequest&, ServerConnection& c) { c.write(test::http_reply(200, "direct")); });
  ::setenv("https_proxy", "http://127.0.0.1:9", 1);
  ::setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
  ::setenv("all_proxy", "http://127.0.0.1:9", 1);
  // The variables hold for the whole process, so they are removed before the first assertion that
  // could leave the test early.
  const HttpResponse reply = send(HttpRequest::get(url("https://" + kHost + "/")));
  ::unsetenv("https_proxy");
  ::unsetenv("HTTPS_PROXY");
  ::unsetenv("all_proxy");
  ASSERT_TRUE(reply.ok()) << reply.error_text;
  EXPECT_EQ(reply.body, "direct");
}

// Loopback address and permission are both needed: the first request lacks the permission, the
// second has it but names another host, and only the third has both. The connection count is taken
// between them to show that the refusals came before any connection.
TEST(HttpPolicy, plain_http_only_to_loopback_and_only_when_allowed) {
  LoopbackServer server([](const RecordedRequest&, ServerConnection& c) { c.write(test::http_reply(200, "local")); });
  const std::string local = "http://127.0.0.1:" + std::to_string(server.port()) + "/intake";
  CurlHttpClient client;

  HttpRequest not_allowed = HttpRequest::get(url(local));
  EXPECT_EQ(client.send(not_allowed).error, HttpError::refused_by_policy);

  HttpRequest remote = HttpRequest::get(url("http://" + kHost + "/"));
  remote.allow_loopback_http = true;
  EXPECT_EQ(client.send(remote).error, HttpError::refused_by_policy);
  EXPECT_EQ(server.connections(), 0);

  HttpRequest allowed = HttpRequest::get(url(local));
  allowed.allow_loopback_http = true;
  const HttpResponse reply = client.send(allowed);
  ASSERT_TRUE(reply.ok()) << reply.error_text;
  EXPECT_EQ(reply.body, "local");
}

TEST(HttpPolicy, test_transport_never_leaves_loopback) {
  TestCa ca;
  LoopbackClient client(ca, {kHost}, 9);
  // The client was given only kHost, so any other name has to be refused by rule instead of being
  // looked up and contacted.
  const HttpResponse reply = client.send(HttpRequest::get(url("https://" + std::string(hosts::bridge_host) + "/")));
  EXPECT_EQ(reply.error, HttpError::refused_by_policy);
}

TEST(HttpPolicy, refused_connection_is_a_connect_error) {
  int port;
  {
    // Started only to obtain a port number; at the end of the block the server is gone and nothing
    // should be listening there.
    LoopbackServer closed([](const RecordedRequest&, ServerConnection&) {});
    port = static_cast<int>(closed.port());
  }
  TestCa ca;
  LoopbackClient client(ca, {kHost}, static_cast<unsigned>(port));
  const HttpResponse reply = client.send(HttpRequest::get(url("https://" + kHost + "/")));
  EXPECT_EQ(reply.error, HttpError::connect) << reply.error_text;
  EXPECT_EQ(reply.status, 0);
}

TEST(HttpStatus, text_is_code_and_standard_reason) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(302), "302 Found");
  // A code without a standard reason gives just the number, with no space after it.
  EXPECT_EQ(status_text(599), "599");
}

}  // namespace
}  // namespace morv
