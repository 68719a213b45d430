/*
 * Checks how update_notice fetches and reads the manifest, and which error text each kind of
 * failure gives. Most cases go through the fixture's run, which starts a loopback TLS server with
 * a scripted handler, points a client at its port and returns the command's result; the requests
 * the server saw and the deadlines and errors the client saw can then be examined. Failures are
 * told apart by stage: the exchange itself, a status outside 2xx, a body that does not parse, and
 * parsed JSON without a usable version.
 */
#include "lib/update/update.h"

#include <gtest/gtest.h>

#include <morv/hosts.h>

#include <chrono>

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

// Used for the certificate, the client and the expected URLs alike, so the name check of TLS
// passes on loopback.
const std::string kUpdateHost(hosts::download_host);
// For the cases that wait for a stall to run out; a case that expects an
// answer keeps the whole deadline of the check.
const milliseconds kShortDeadline(500);
// For a stall after a head that must have arrived first.
const milliseconds kHeadArrivedDeadline(10'000);

class UpdateNotice : public ::testing::Test {
 protected:
  CommandResult run(test::ServerHandler handler, milliseconds deadline = kUpdateCheckDeadline) {
    // The server comes first because the client needs its port. Both are replaced on each call, so
    // a loop over cases starts with fresh records and can expect exactly one deadline and one
    // error per run.
    server_ = std::make_unique<LoopbackServer>(ca_.issue({kUpdateHost}), std::move(handler));
    client_ = std::make_unique<LoopbackClient>(ca_, std::vector<std::string>{kUpdateHost}, server_->port());
    return update_notice(*client_, deadline);
  }
  CommandResult run_with_body(int status, const std::string& body) {
    // Captures copies, because the handler is kept by the server and outlives this call's
    // parameters.
    return run([=](const RecordedRequest&, ServerConnection& c) { c.write(test::http_reply(status, body)); });
  }

  // Members are destroyed in reverse order: the client goes before the server it talks to, and ca_
  // goes last.
  TestCa ca_;
  std::unique_ptr<LoopbackServer> server_;
  std::unique_ptr<LoopbackClient> client_;
};

TEST(UpdateNoticeLocation, manifest_and_download_page_are_on_the_update_host) {
  EXPECT_EQ(update_manifest_url(), "https://" + kUpdateHost + "/latest.json");
  EXPECT_EQ(update_download_page(), "https://" + kUpdateHost + "/");
  EXPECT_EQ(kUpdateCheckDeadline, milliseconds(8000));
}

TEST_F(UpdateNotice, good_manifest_gives_page_notes_and_version_in_that_order) {
  const CommandResult r = run_with_body(200, R"({"version":" 1.3.0-rc1 ","notes":"Fixes.\nMore.","extra":[1]})");
  ASSERT_TRUE(r.ok) << r.error;
  // Comparing the whole text fixes the key order, and shows that the spaces around the version are
  // kept and the unknown key "extra" is dropped.
  EXPECT_EQ(r.value.dump(),
            R"({"download_page":"https://)" + kUpdateHost + R"(/","notes":"Fixes.\nMore.","version":" 1.3.0-rc1 "})");

  const auto seen = server_->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/latest.json");
  EXPECT_EQ(seen[0].header("Host"), kUpdateHost);
  EXPECT_TRUE(seen[0].body.empty());
  // Any further header, such as a User-Agent, would tell the host more about the caller and fails
  // here.
  for (const auto& [name, value] : seen[0].headers)
    EXPECT_TRUE(name == "Host" || name == "Accept") << "unexpected header " << name;
}

TEST_F(UpdateNotice, manifest_contents_decide_notes_or_the_version_error) {
  struct Case {
    const char* body;
    const char* notes;  // nullptr: expect "manifest has no version"
  };
  // Notes are optional: absent, null or of another type, they become an empty string. The version
  // must be a non-empty string in a top-level object, so the number 13 and the bare string "1.3.0"
  // both give the error.
  const Case cases[] = {
      {R"({"version":"1.3.0"})", ""},
      {R"({"version":"1.3.0","notes":null})", ""},
      {R"({"version":"1.3.0","notes":7})", ""},
      {R"({"version":"1.3.0","notes":["a"]})", ""},
      {R"({"version":"1.3.0","notes":"n","other":{"x":1}})", "n"},
      {R"({"version":""})", nullptr},
      {R"({"version":13})", nullptr},
      {R"({"version":null})", nullptr},
      {R"({"notes":"n"})", nullptr},
      {R"(["1.3.0"])", nullptr},
      {R"("1.3.0")", nullptr},
      {R"({})", nullptr},
  };
  for (const auto& c : cases) {
    const CommandResult r = run_with_body(200, c.body);
    if (c.notes) {
      ASSERT_TRUE(r.ok) << c.body << ": " << r.error;
      EXPECT_EQ(r.value["version"], "1.3.0") << c.body;
      EXPECT_EQ(r.value["notes"], c.notes) << c.body;
      EXPECT_EQ(r.value["download_page"], "https://" + kUpdateHost + "/");
    } else {
      EXPECT_FALSE(r.ok) << c.body;
      EXPECT_EQ(r.error, "manifest has no version") << c.body;
    }
  }
}

TEST_F(UpdateNotice, body_that_is_not_json_is_a_bad_manifest) {
  // The three bodies are a web page, nothing at all, and an object cut off before its closing
  // brace.
  for (const char* body : {"<html><body>Maintenance</body></html>", "", "{\"version\":\"1.3.0\""}) {
    const CommandResult r = run_with_body(200, body);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.starts_with("bad manifest: ")) << body << " -> " << r.error;
  }
}

TEST_F(UpdateNotice, status_outside_2xx_names_code_and_reason_without_reading_the_body) {
  struct Case {
    int status;
    const char* text;
  };
  const Case cases[] = {
      {404, "update check returned 404 Not Found"},
      {500, "update check returned 500 Internal Server Error"},
      {503, "update check returned 503 Service Unavailable"},
  };
  for (const auto& c : cases) {
    // The body is announced but never sent: a reader that waited for it would
    // end in a time-out instead of the status text.
    const CommandResult r = run([&](const RecordedRequest&, ServerConnection& conn) {
      // Only 10 of the 500 announced bytes follow the head.
      conn.write("HTTP/1.1 " + status_text(c.status) + "\r\nContent-Length: 500\r\n\r\n{\"version\"");
      conn.stall();
    });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.text);
  }
}

TEST_F(UpdateNotice, redirect_is_reported_not_followed) {
  const CommandResult r = run([](const RecordedRequest& req, ServerConnection& c) {
    // A client that followed the redirect would get a valid manifest from the second branch, so
    // the result would be ok with version 9.9.9 and two requests would be recorded.
    if (req.target == "/latest.json")
      c.write(test::http_reply(302, "", {{"Location", "/moved.json"}}));
    else
      c.write(test::http_reply(200, R"({"version":"9.9.9"})"));
  });
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "update check returned 302 Found");
  EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(UpdateNotice, stalls_end_at_the_deadline_with_the_stage_in_the_text) {
  struct Case {
    const char* name;
    test::ServerHandler handler;
    const char* prefix;
    milliseconds deadline;
  };
  const Case cases[] = {
      {"nothing sent", [](const RecordedRequest&, ServerConnection& c) { c.stall(); },
       "update check failed: ", kShortDeadline},
      {"status line only",
       [](const RecordedRequest&, ServerConnection& c) {
         // Without the blank line that ends the head the response has not begun its body, so this
         // counts as a failed check, not a bad manifest.
         c.write("HTTP/1.1 200 OK\r\n");
         c.stall();
       },
       "update check failed: ", kShortDeadline},
      // The stage is read from what arrived before the deadline: the head must
      // have arrived, however loaded the machine, before this one ends.
      {"body too slow",
       [](const RecordedRequest&, ServerConnection& c) {
         // The head is complete but only 15 of 40 body bytes arrive, which moves the error to the
         // manifest stage.
         c.write("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{\"version\":\"1.3");
         c.stall();
       },
       "bad manifest: ", kHeadArrivedDeadline},
  };
  for (const auto& c : cases) {
    const CommandResult r = run(c.handler, c.deadline);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_TRUE(r.error.starts_with(c.prefix)) << c.name << ": " << r.error;
    // The deadline asked for is what ended it.
    EXPECT_EQ(client_->deadlines(), (std::vector<std::optional<milliseconds>>{c.deadline})) << c.name;
    // The client reports a time-out in all three cases, even where the text says "bad manifest: ".
    EXPECT_EQ(client_->errors(), std::vector<HttpError>{HttpError::timeout}) << c.name;
  }
}

TEST_F(UpdateNotice, untrusted_certificate_fails_the_check) {
  // A second authority issues a certificate for the right host name, so the issuer is the only
  // thing wrong. The fixture's run cannot be used, as it issues from the authority its client
  // trusts.
  TestCa other;
  LoopbackServer server(other.issue({kUpdateHost}), [](const RecordedRequest&, ServerConnection& c) {
    // The reply would pass if it were read, so the error can only come from the connection.
    c.write(test::http_reply(200, R"({"version":"1.3.0"})"));
  });
  LoopbackClient client(ca_, {kUpdateHost}, server.port());
  const CommandResult r = update_notice(client);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.error.starts_with("update check failed: ")) << r.error;
}

// The client is handed in, so a fake shows the mapping of its failures.
class ScriptedClient : public HttpClient {
 public:
  explicit ScriptedClient(HttpResponse reply) : reply_(std::move(reply)) {}
  HttpResponse send(const HttpRequest& request) const override {
    sent_url = request.url.text();
    sent_deadline = request.deadline;
    return reply_;
  }
  // Mutable because send is const in the interface, yet has to record what it was asked.
  mutable std::string sent_url;
  mutable std::optional<milliseconds> sent_deadline;

 private:
  HttpResponse reply_;
};

TEST(UpdateNoticeErrors, client_failure_and_refusal_texts) {
  HttpResponse no_client;
  no_client.error = HttpError::client;
  no_client.error_text = "cannot create a transfer";
  HttpResponse refused;
  refused.error = HttpError::refused_by_policy;
  refused.error_text = "refusing plain http to x";

  ScriptedClient a(no_client);
  // HttpError::client has its own prefix, "client: ", while a refusal by policy shares the prefix
  // of network failures.
  EXPECT_EQ(update_notice(a).error, "client: cannot create a transfer");
  EXPECT_EQ(a.sent_deadline, kUpdateCheckDeadline);
  EXPECT_EQ(a.sent_url, update_manifest_url());

  ScriptedClient b(refused);
  EXPECT_EQ(update_notice(b).error, "update check failed: refusing plain http to x");
}

}  // namespace
}  // namespace morv
